#pragma once
// The web engine as the program sees it. Qt WebEngine is a large library: merely loaded, it costs
// tens of megabytes (its relocated data, and the GL driver that it has Qt load for the shared
// OpenGL context), which a tracker that lives in the tray would pay for pages it never shows. So
// the program does not link it: everything that touches it (the pages' profile and scheme, the web
// views, the QWebChannel that carries a page bridge) is in a module beside the program, in its
// resource folder, loaded a few seconds after the start or by the first window shown, whichever
// comes first (web_module.hpp).
//
// This header is all the program and the module share: plain C++ and QtWidgets, no web engine type.
//
//   WebEngine* engine = ...;                              // from load_web_engine, once
//   auto view = engine->make_view(window, {.label = "main", .page = "index.html", .bridge = bridge});
//   layout->addWidget(view->widget());
//   view->run_script("window.dispatchEvent(new Event('focus'))");

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quobe/config/pages.hpp"

class QObject;
class QString;
class QWidget;

namespace quobe::desktop {

// What the pages' scheme answers a request for `path` with (config::serve_page in the program).
using ServePage = std::function<config::PageResponse(std::string_view path)>;

struct PageSpec {
  std::string label;         // the window's, for the page's error lines
  std::string page;          // the embedded page it shows, such as "tray.html"
  bool transparent = false;  // the page is drawn on a transparent background
  // The desktop cannot show through the transparent window (opaque_property).
  bool opaque = false;
  // Published to the page as "quobe" on the page's own web channel; it becomes the page's child
  // and ends with it.
  QObject* bridge = nullptr;
};

// One window's web view with its page.
class PageView {
 public:
  virtual ~PageView() = default;  // ends the view, its page and the page's bridge
  virtual QWidget* widget() = 0;  // the view, a child of its window
  // Runs a script of the program's own in the page (never one made from data).
  virtual void run_script(const QString& script) = 0;
  // Calls `painted` once, when the page has drawn its content into the view: its document loaded,
  // its fonts in and its root element filled, and a frame of that shown. The page draws while its
  // window is shown but kept off the screen (Qt::WA_DontShowOnScreen). Never called for a page
  // that does not get there.
  virtual void when_painted(std::function<void()> painted) = 0;
  // The window is on the screen now: tells the page so (off_screen_property, on_screen_event).
  virtual void shown_on_screen() = 0;
  // Whether the desktop can show through the transparent window changed: tells the page so
  // (opaque_property, opaque_event), and every later load of it.
  virtual void set_opaque(bool opaque) = 0;
};

// Until its window is on the screen, a page finds this property of its window set to true (in its
// own scripts' world, from the first script on); the program clears it and sends the page the
// event below once the window is shown.
inline constexpr const char* off_screen_property = "quobeOffScreen";
inline constexpr const char* on_screen_event = "quobe-on-screen";

// A page in a transparent window that the desktop cannot show through (an X11 desktop without a
// compositing manager draws its transparent parts black) finds this property of its window set to
// true, from its first script on, and draws to the window's edges; the event below tells it of a
// change.
inline constexpr const char* opaque_property = "quobeOpaqueWindow";
inline constexpr const char* opaque_event = "quobe-opaque-window";

// A window that follows the pointer (AppWindow::follow_pointer) sends its page this event when the
// pointer has left the window.
inline constexpr const char* pointer_left_event = "quobe-pointer-left";

// The web engine with the pages' profile: ending it ends the profile, so every view it made must
// have ended before.
class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // A view in `window` that loads spec.page once the window shows it.
  virtual std::unique_ptr<PageView> make_view(QWidget* window, const PageSpec& spec) = 0;
};

// How the web views put the engine's frames on the screen.
enum class Compositing {
  // Through OpenGL, with the engine drawing on the GPU where it can.
  opengl,
  // With Qt Quick's software renderer, the engine drawing in software: where OpenGL is only a
  // rasteriser on the CPU, every frame through it is a whole-window draw there.
  software,
};

// The module's entry point, an extern "C" function of this name: a new engine whose pages are
// served by `serve` and composited as `compositing` says, made on the main thread of a running
// application. The number in the name changes with this interface, so that a module of another
// build is refused rather than misread.
inline constexpr const char* web_engine_entry = "quobe_make_web_engine_4";
using MakeWebEngine = WebEngine* (*)(const ServePage& serve, Compositing compositing);

}  // namespace quobe::desktop
