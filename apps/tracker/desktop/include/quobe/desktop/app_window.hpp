#pragma once
// One window of the tracker: a native window holding one web view with its page and page bridge.
// The web view is made the first time the window is shown on the screen, never before: a window
// shown minimised gets it once it is restored, by the shell or from the window list. A window shown
// with a new page comes on the screen only once that page has painted (or, for a page that never
// does, after a while). The page of a transparent window is told whether the desktop can show
// through it (an X11 desktop without a compositing manager cannot), at its start and at each show;
// one that the desktop has come to show through while it was hidden is loaded anew instead.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "quobe/tracker/host.hpp"

class QTimer;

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

  // Out of the minimised state. A window that has not made its page yet comes on the screen once the
  // page has painted.
  void restore();

  // The inner size in logical pixels; fixed for a window the player cannot resize.
  void set_inner_size(QSize size);

  // From now on a click in the window runs `dismiss`: for a window without a page, which has no
  // other way to be closed.
  void dismiss_on_click(std::function<void()> dismiss);

  // From now on the page hears "quobe-pointer-left" whenever the pointer has left the window: for a
  // page that holds while the pointer rests on it (the job popup), which its own web view may not
  // tell when the pointer leaves fast, jumps away or is taken by another program.
  void follow_pointer();

  void setVisible(bool visible) override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // The web view with its page and bridge; when the web engine cannot be had, a notice of why.
  void make_content();
  // Shows a minimised window that has no page yet in a new native window, which comes on the screen
  // once the page has painted.
  void show_anew();
  // Keeps the window off the screen until its page has painted or the host's wait has run out.
  void wait_for_paint();
  // Puts the window that waited for its page on the screen.
  void reveal();
  // Tells the page, once, that its window is on the screen.
  void tell_on_screen();
  // A transparent window that the desktop shows through: one with a compositing manager.
  bool seen_through() const;
  // Tells the page of a transparent window whether the desktop shows through it, when that changed;
  // a hidden window that the desktop has come to show through gets a new page instead.
  void follow_compositing();
  // While the pointer was last seen in the window: whether it is still there.
  void check_pointer();
  // Tells the page that the pointer has left, and looks no more until it comes back.
  void pointer_gone();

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
  // Counts the waits for a page's paint: the time limit of a wait for a page since replaced must
  // not show the new one before it has painted.
  unsigned paint_waits_ = 0;
  // The page was told that the desktop cannot show through its transparent window.
  bool opaque_ = false;
  // While the pointer was last seen in a window that follows it, a look now and then at where it
  // is: Qt is not told of every way the pointer goes.
  QTimer* pointer_check_ = nullptr;
};

}  // namespace quobe::desktop
