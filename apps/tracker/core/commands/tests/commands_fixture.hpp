#pragma once
// The commands' tests call them as a page does: by name, with a JSON text of arguments, through
// handle_invoke on the host's main thread, and wait for the answer.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "quobe/test/app_fixture.hpp"
#include "quobe/tracker/commands.hpp"

namespace quobe::tracker::test {

class CommandTest : public quobe::test::AppTest {
 protected:
  struct Answer {
    CommandResult result;
    bool on_main_thread = false;       // the responder ran on the main thread
    bool before_return = false;        // ...and before handle_invoke returned
    bool recognised = false;           // what handle_invoke returned
  };

  Answer call(std::string_view name, std::string_view args = "{}") {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto future = answered->get_future();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    bool recognised = false;
    host_->run_on_main([&] {
      recognised = handle_invoke(*app_, name, args, [this, answered, returned](CommandResult r) {
        answered->set_value({std::move(r), host_->is_main_thread(), !*returned, false});
      });
      *returned = true;
    });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return {tl::unexpected(CommandError{"<no answer>", std::nullopt})};
    }
    Answer answer = future.get();
    answer.recognised = recognised;
    return answer;
  }

  // The answer's JSON text, or the error's message.
  std::string text(std::string_view name, std::string_view args = "{}") {
    CommandResult result = call(name, args).result;
    return result ? *result : result.error().message;
  }
};

}  // namespace quobe::tracker::test
