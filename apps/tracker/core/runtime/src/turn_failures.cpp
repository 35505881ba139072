/*
 * Turns an exception into its text and writes a loop's failure line only when that text differs
 * from the last one, which a successful turn forgets.
 */
#include "quobe/tracker/turn_failures.hpp"

namespace quobe::tracker {

std::string exception_text(std::exception_ptr error, std::string_view unknown) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(unknown);
  }
}

TurnFailures::TurnFailures(std::string loop, std::function<void(std::string_view)> write)
    : loop_(std::move(loop)), write_(std::move(write)) {}

void TurnFailures::failed(std::exception_ptr error) {
  std::string what = exception_text(error);
  // Compares the text, not the exception, so a loop that throws the same error every turn writes
  // one line until a turn works.
  if (last_ == what) return;
  if (write_) {
    write_(loop_ + " failed on an unexpected error and goes on at its next turn: " + what);
  }
  last_ = std::move(what);
}

void TurnFailures::succeeded() { last_.reset(); }

}  // namespace quobe::tracker
