// quobe-first-frame [--stays] <title> <min width> <max width> [timeout s]: waits for a window with
// that title and a width in that range to be mapped (viewable) on the X display, reads its contents
// off the screen at once and prints one line: the time it was found (milliseconds since the Unix
// epoch) and how many colours the window showed then (an empty frame shows one). It looks every
// millisecond or two, much faster than a test or a shell loop can, so what it reads is the
// window's first frame on the screen. Ends with 1 when no such window came in time.
//
// With --stays it answers for the window that stays: it looks on until a window shows a drawn
// frame (64 colours or more) and prints the time and the colours of that window's own first frame,
// and how many milliseconds after it that window was first seen drawn, passing by windows that
// were on the screen a moment and went (a program may replace a native window that the window
// manager has put on the screen before the program could stop it). A window that a program maps
// once its content is ready is seen drawn at once, or a few milliseconds later, when the program
// has had its turn to paint it.
#include <xcb/xcb.h>

#include "quobe/desktop/xcb_reply.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using quobe::desktop::xcb_reply;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto r = xcb_reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string title_of(xcb_connection_t* c, xcb_window_t w, xcb_atom_t net_wm_name, xcb_atom_t utf8) {
  for (auto [property, type] : {std::pair{net_wm_name, utf8}, std::pair<xcb_atom_t, xcb_atom_t>{XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
    auto r = xcb_reply(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 256), nullptr));
    if (r && xcb_get_property_value_length(r.get()) > 0) {
      return {static_cast<const char*>(xcb_get_property_value(r.get())),
              static_cast<size_t>(xcb_get_property_value_length(r.get()))};
    }
  }
  return {};
}

struct Found {
  xcb_window_t window;
  uint16_t width;
  uint16_t height;
};

}  // namespace

// As many colours as a drawn page shows at least; an empty frame has one.
constexpr std::size_t drawn_colours = 64;

int main(int argc, char** argv) {
  const bool stays = argc > 1 && std::strcmp(argv[1], "--stays") == 0;
  if (stays) {
    --argc;
    ++argv;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: quobe-first-frame [--stays] <title> <min width> <max width> [timeout s]\n");
    return 2;
  }
  const std::string title = argv[1];
  const int min_width = std::atoi(argv[2]);
  const int max_width = std::atoi(argv[3]);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(argc == 5 ? std::atoi(argv[4]) : 120);

  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "quobe-first-frame: no X display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");

  // The window manager puts each client window in a frame of its own: two levels below the root.
  auto look = [&]() -> std::optional<Found> {
    std::vector<xcb_window_t> level{root};
    for (int depth = 0; depth < 3; ++depth) {
      std::vector<xcb_window_t> next;
      for (xcb_window_t parent : level) {
        auto tree = xcb_reply(xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr));
        if (!tree) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
      }
      for (xcb_window_t w : next) {
        auto attributes = xcb_reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        auto geometry = xcb_reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!geometry || geometry->width < min_width || geometry->width > max_width) continue;
        if (title_of(c, w, net_wm_name, utf8) == title) return Found{w, geometry->width, geometry->height};
      }
      level = std::move(next);
    }
    return std::nullopt;
  };

  // How many colours the window shows now; none when it cannot be read (it went meanwhile).
  auto colours_of = [&](const Found& found) {
    auto image = xcb_reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, found.window, 0, 0, found.width, found.height, ~0u),
        nullptr));
    std::unordered_set<uint32_t> colours;
    if (image && image->depth >= 24) {
      const uint8_t* data = xcb_get_image_data(image.get());
      const int length = xcb_get_image_data_length(image.get());
      for (int i = 0; i + 3 < length; i += 4) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, data + i, 4);
        colours.insert(pixel & 0xffffffu);
      }
    }
    return colours.size();
  };

  // Each window's first frame, by window: when it was found and its colours then.
  std::unordered_map<xcb_window_t, std::pair<long long, std::size_t>> first_frames;
  for (;;) {
    if (auto found = look()) {
      const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      const std::size_t colours = colours_of(*found);
      const auto first = first_frames.try_emplace(found->window, at, colours).first;
      if (!stays) {
        std::printf("%lld %zu\n", static_cast<long long>(at), colours);
        xcb_disconnect(c);
        return 0;
      }
      if (colours >= drawn_colours) {
        const auto [first_at, first_colours] = first->second;
        std::printf("%lld %zu %lld\n", static_cast<long long>(first_at), first_colours,
                    static_cast<long long>(at - first_at));
        xcb_disconnect(c);
        return 0;
      }
    }
    if (std::chrono::steady_clock::now() > give_up) break;
    // A window found undrawn is read again in a while, not at every look: each read is the whole
    // window. A new window is still read the moment it is found.
    std::this_thread::sleep_for(std::chrono::milliseconds(first_frames.empty() ? 1 : 10));
  }
  xcb_disconnect(c);
  std::fprintf(stderr, "quobe-first-frame: no window \"%s\" came\n", title.c_str());
  return 1;
}
