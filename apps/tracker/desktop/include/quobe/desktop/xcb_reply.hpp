#pragma once
// An xcb reply, which its caller frees with the C library's free: held so that it is, once.
//
//   auto owner = xcb_reply(xcb_get_selection_owner_reply(c, cookie, nullptr));
//   if (owner && owner->owner != XCB_NONE) ...

#include <cstdlib>
#include <memory>

namespace quobe::desktop {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
XcbReply<T> xcb_reply(T* reply) {
  return XcbReply<T>(reply, &std::free);
}

}  // namespace quobe::desktop
