/*
 * Asks the X server, through Qt's own xcb connection, whether a compositing manager runs and
 * whether the pointer lies inside a window; either answer is empty when Qt is not on X11 or a
 * request gets no reply.
 */
#include "quobe/desktop/x11_desktop.hpp"

#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include <xcb/xcb.h>

#include "quobe/desktop/xcb_reply.hpp"

namespace quobe::desktop {

namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

std::optional<bool> x11_compositing_manager() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // A null name reads DISPLAY; only the screen number is kept, and it stays 0 if parsing fails.
  if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
  // Screen 0 gives "_NET_WM_CM_S0", whose selection has an owner while a compositing manager runs.
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  auto atom = xcb_reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  if (!atom) return std::nullopt;
  auto owner = xcb_reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
  if (!owner) return std::nullopt;
  return owner->owner != XCB_NONE;
}

std::optional<bool> x11_pointer_in(WId window, QSize size) {
  xcb_connection_t* c = connection();
  if (c == nullptr || window == 0) return std::nullopt;
  auto pointer = xcb_reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, static_cast<xcb_window_t>(window)), nullptr));
  if (!pointer) return std::nullopt;
  // Coordinates are relative to the window: with a width of 300, x 300 is already outside.
  return pointer->same_screen != 0 && pointer->win_x >= 0 && pointer->win_x < size.width() && pointer->win_y >= 0 &&
         pointer->win_y < size.height();
}

}  // namespace quobe::desktop
