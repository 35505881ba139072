#pragma once
// Handing a web address (or a file) to the desktop's default handler, as a player's double-click
// would: the browser opens a link page, the file manager a folder.

#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

// Starts `program` (xdg-open unless a test names another, looked up in PATH) with `target` as its
// one argument, never through a shell, and returns without waiting for it: the browser it starts
// may run for hours. The program starts with no signal blocked and every signal handled by
// default, whatever the calling thread had set up. An error only when it could not be started.
tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program = "xdg-open");

}  // namespace quobe::platform
