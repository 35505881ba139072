#pragma once
// One window of the tracker: a native window holding one web view with its page and page bridge.
// The web view is made the first time the window is shown, never before.

#include <string>

#include <QWidget>

#include "quobe/tracker/host.hpp"

class QWebEngineView;
class QWebEnginePage;

namespace quobe::desktop {

class DesktopHost;
class PageBridge;

class AppWindow : public QWidget {
 public:
  AppWindow(DesktopHost& host, const tracker::WindowOptions& options, QSize minimum);
  ~AppWindow() override;

  const std::string& label() const { return label_; }
  // Null until the window was first shown.
  PageBridge* bridge() const { return bridge_; }
  QWebEnginePage* page() const;
  bool has_web_view() const { return view_ != nullptr; }

  // The inner size in logical pixels; fixed for a window the player cannot resize.
  void set_inner_size(QSize size);

  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void make_web_view();

  DesktopHost& host_;
  const std::string label_;
  const std::string page_name_;
  const bool resizable_;
  const bool transparent_;
  QWebEngineView* view_ = nullptr;
  PageBridge* bridge_ = nullptr;
};

}  // namespace quobe::desktop
