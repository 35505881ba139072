#pragma once
// What Qt does not tell of an X11 desktop, asked of the X server on Qt's own connection. Each answer
// is empty where the program does not run on X11 (a Wayland session), or when the server could
// not answer.

#include <optional>

#include <QSize>
#include <qwindowdefs.h>

namespace quobe::desktop {

// Whether a compositing manager runs on the display's screen (it owns the selection
// _NET_WM_CM_S<screen>): only then are the transparent parts of a window shown through; without
// one the X server draws them black. The screen is the one that DISPLAY names, as Qt's.
std::optional<bool> x11_compositing_manager();

// Whether the pointer is in the native window `window`, `size` physical pixels large, now: from the
// X server, whatever Qt has or has not been told of the pointer and of the window's place.
std::optional<bool> x11_pointer_in(WId window, QSize size);

}  // namespace quobe::desktop
