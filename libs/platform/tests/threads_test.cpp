#include "quobe/platform/threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <unistd.h>

namespace quobe::platform {
namespace {

using namespace std::chrono_literals;

struct ThreadNameCase {
  std::string given;
  std::string shown;
};

class DetachedThread : public ::testing::TestWithParam<ThreadNameCase> {};

// The system keeps 15 bytes of a thread's name; a longer one is cut, never inside a character.
TEST_P(DetachedThread, CarriesItsNameBeforeItsBodyRuns) {
  // The thread is never joined: it owns its end of the promise.
  auto seen = std::make_shared<std::promise<std::string>>();
  auto name = seen->get_future();
  auto started = start_detached_thread(GetParam().given,
                                       [seen] { seen->set_value(current_thread_name()); });
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(name.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(name.get(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, DetachedThread,
                         ::testing::Values(ThreadNameCase{"updates", "updates"},
                                           ThreadNameCase{"discord-presence", "discord-presenc"},
                                           // "é" takes bytes 15 and 16: it goes whole
                                           ThreadNameCase{"fourteen-bytes\xC3\xA9", "fourteen-bytes"}));

TEST(ProcessId, IsThisProcess) { EXPECT_EQ(current_process_id(), static_cast<long>(::getpid())); }

}  // namespace
}  // namespace quobe::platform
