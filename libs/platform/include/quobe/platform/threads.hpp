#pragma once
// This process and its plain threads: the few loops that are no task of the asynchronous runtime
// (the Discord presence) run on a thread of their own, named so that a debugger or `top -H` shows
// what it is.

#include <tl/expected.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace quobe::platform {

// The longest thread name the system keeps, in bytes; a longer name is cut to it.
inline constexpr std::size_t max_thread_name_bytes = 15;

// Starts a thread that runs `body` and is never joined. The thread carries `name` (cut to
// max_thread_name_bytes, never inside a UTF-8 sequence) before `body` starts. An error when the
// system cannot start a thread.
tl::expected<void, std::string> start_detached_thread(std::string_view name,
                                                      std::function<void()> body);

// The calling thread's name as the system shows it.
std::string current_thread_name();

// This process's id.
long current_process_id();

}  // namespace quobe::platform
