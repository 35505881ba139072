#pragma once
// The outcome of one opening, as the caller's callback gets it.

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "quobe/platform/open.hpp"

namespace quobe::platform::test {

class OpenWaiter {
 public:
  Opened callback() {
    return [promise = promise_](OpenOutcome outcome) { promise->set_value(std::move(outcome)); };
  }
  bool came() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  // "opened", or the failure's text; "<none>" when no outcome came within ten seconds: the
  // handler is another process, so there is no clock to drive.
  std::string wait() {
    if (future_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "<none>";
    const OpenOutcome outcome = future_.get();
    return outcome ? "opened" : outcome.error();
  }

 private:
  std::shared_ptr<std::promise<OpenOutcome>> promise_ = std::make_shared<std::promise<OpenOutcome>>();
  std::future<OpenOutcome> future_ = promise_->get_future();
};

}  // namespace quobe::platform::test
