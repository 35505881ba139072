// A request to end the program reaches its own way out once; a second one ends it at once.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "quobe/platform/termination.hpp"

namespace quobe::platform {
namespace {

struct Case {
  const char* name;
  int signal;
};

class TerminationTest : public ::testing::TestWithParam<Case> {};

TEST_P(TerminationTest, TheRequestCallsTheProgramsWayOut) {
  const int signal = GetParam().signal;
  EXPECT_EXIT(
      {
        if (!on_termination_request([] { std::_Exit(7); })) std::_Exit(1);
        // A thread started afterwards must not take the signal with the default action.
        std::thread other([] { std::this_thread::sleep_for(std::chrono::seconds(10)); });
        ::kill(::getpid(), signal);
        other.join();
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(7), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest,
                         ::testing::Values(Case{"term", SIGTERM}, Case{"int", SIGINT}, Case{"hup", SIGHUP}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Termination, ASecondRequestWhileTheFirstIsUnderWayEndsTheProcess) {
  EXPECT_EXIT(
      {
        if (!on_termination_request([] { ::kill(::getpid(), SIGTERM); })) std::_Exit(1);
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(2);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace quobe::platform
