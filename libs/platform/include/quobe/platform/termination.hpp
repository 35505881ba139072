#pragma once
// The system's requests to end the program (SIGTERM when the session ends or from `kill`, SIGINT
// from a terminal's Ctrl+C, SIGHUP when its terminal goes away), turned into one call of the
// program's own way out, so that it ends as its Quit does instead of being cut off mid-step.
//
//   platform::on_termination_request([host] { host->post([host] { host->quit(0); }); });
//
// Call it first thing in main, before any thread starts: the signals are blocked in this thread
// and so in every thread started after it, and one thread of its own waits for them. A second
// request while the first is under way ends the process at once, as the signal would have.

#include <functional>
#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

tl::expected<void, std::string> on_termination_request(std::function<void()> handler);

}  // namespace quobe::platform
