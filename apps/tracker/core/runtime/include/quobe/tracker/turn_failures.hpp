#pragma once
// What keeps a background loop going when one of its turns (a tick, an upload run, an account
// refresh, a pass of the testing copies, a cycle of the Discord status) fails on an exception:
// the failure is written to the log once, and the loop goes on at its next turn. The same failure
// again is not written again until a turn has worked.
//
//   TurnFailures failures("The upload loop", [log](std::string_view line) { log->write(line); });
//   for (;;) {
//     co_await guarded_turn(failures, [&] { return upload_queue(tracker); });
//     co_await sleep_for(clock, 30s);
//   }

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

namespace quobe::tracker {

// The text of an exception for a log line or an error: its what(), or `unknown` when it carries
// no text.
std::string exception_text(std::exception_ptr error,
                           std::string_view unknown = "an exception of an unknown type");

// Not shared between threads: one loop's turns come one after the other.
class TurnFailures {
 public:
  // `loop` names the loop in the log line ("The tracking tick"); `write` writes one line.
  TurnFailures(std::string loop, std::function<void(std::string_view)> write);

  // A turn ended on this exception: "{loop} failed on an unexpected error and goes on at its next
  // turn: {what}", unless the last failure said the same and no turn worked since.
  void failed(std::exception_ptr error);
  void succeeded();

 private:
  std::string loop_;
  std::function<void(std::string_view)> write_;
  std::optional<std::string> last_;
};

// One turn of a loop that is a plain call: whatever it throws stays here.
template <class F>
  requires std::invocable<F&>
void guarded_call(TurnFailures& failures, F&& turn) {
  try {
    std::forward<F>(turn)();
  } catch (...) {
    failures.failed(std::current_exception());
    return;
  }
  failures.succeeded();
}

// One turn of a loop that is a task: co_await guarded_turn(failures, [&] { return run(); }).
template <class F>
  requires std::same_as<std::invoke_result_t<F&>, asio::awaitable<void>>
asio::awaitable<void> guarded_turn(TurnFailures& failures, F make_turn) {
  std::exception_ptr error;
  try {
    co_await make_turn();
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    failures.failed(error);
  } else {
    failures.succeeded();
  }
}

}  // namespace quobe::tracker
