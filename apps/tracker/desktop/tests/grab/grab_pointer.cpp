// quobe-grab-pointer: takes the pointer where it is, as a game does when the player clicks into it,
// with a small window of its own in the top left corner of the screen; says "grabbed" once it holds
// it, and holds it until it is ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

#include "quobe/desktop/xcb_reply.hpp"

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "quobe-grab-pointer: no X display\n");
    return 2;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 32, 32, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  xcb_flush(c);
  // The window must be viewable to grab for it: asked again until the server has mapped it.
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto grab = quobe::desktop::xcb_reply(xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, window, XCB_EVENT_MASK_POINTER_MOTION, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) {
      std::printf("grabbed\n");
      std::fflush(stdout);
      while (xcb_generic_event_t* event = xcb_wait_for_event(c)) std::free(event);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "quobe-grab-pointer: the pointer could not be taken\n");
  return 1;
}
