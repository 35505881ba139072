#pragma once
// One window of the tracker: a native window holding one web view with its page and page bridge.
// The web view is made the first time the window is shown on the screen, never before: a window
// shown minimised gets it once it is restored. A window shown with a new page comes on the screen
// only once that page has painted (or, for a page that never does, after a while).

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "quobe/tracker/host.hpp"

namespace quobe::desktop {

class DesktopHost;
class PageBridge;
class PageView;

class AppWindow : public QWidget {
 public:
  AppWindow(DesktopHost& host, const tracker::WindowOptions& options, QSize minimum);
  ~AppWindow() override;

  const std::string& label() const { return label_; }
  // Null until the window was first shown.
  PageBridge* bridge() const { return bridge_; }
  bool has_web_view() const { return view_ != nullptr; }
  // Shown to Qt, but kept off the screen until its page has painted.
  bool waits_for_paint() const { return testAttribute(Qt::WA_DontShowOnScreen); }

  // Runs one of the program's own scripts in the page; false when the window has no page yet.
  bool run_script(const QString& script);

  // The inner size in logical pixels; fixed for a window the player cannot resize.
  void set_inner_size(QSize size);

  // From now on a click in the window runs `dismiss`: for a window without a page, which has no
  // other way to be closed.
  void dismiss_on_click(std::function<void()> dismiss);

  void setVisible(bool visible) override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The web view with its page and bridge; when the web engine cannot be had, a notice of why.
  void make_content();
  // Keeps the window off the screen until its page has painted or the host's wait has run out.
  void wait_for_paint();
  // Puts the window that waited for its page on the screen.
  void reveal();
  // Tells the page, once, that its window is on the screen.
  void tell_on_screen();

  DesktopHost& host_;
  const std::string label_;
  const std::string page_name_;
  const bool resizable_;
  const bool transparent_;
  bool made_content_ = false;
  std::unique_ptr<PageView> view_;
  PageBridge* bridge_ = nullptr;
  std::function<void()> dismiss_;
  bool told_on_screen_ = false;
};

}  // namespace quobe::desktop
