#include "quobe/platform/open.hpp"

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "open_outcome.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace quobe::platform {
namespace {

using quobe::test::TempFolder;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The outcome of one opening.
using Outcome = test::OpenWaiter;

class OpenTest : public ::testing::Test {
 protected:
  // A stand-in for xdg-open with this body; $report names a file beside it.
  std::string handler(const std::string& body) {
    EXPECT_TRUE(write_file_synced(handler_, "#!/bin/sh\nreport=\"$(dirname \"$0\")/report\"\n" + body));
    fs::permissions(handler_, fs::perms::owner_all);
    return handler_.string();
  }

  // The handler's report (written to report.tmp, then renamed); "" when it did not come within
  // ten seconds.
  std::string report() const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(temp_ / "report") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
    return quobe::test::read_file(temp_ / "report");
  }

  TempFolder temp_;
  fs::path handler_ = temp_ / "fake-xdg-open";
};

constexpr const char* write_report = "} > \"$report.tmp\" && mv \"$report.tmp\" \"$report\"\n";

TEST_F(OpenTest, HandsTheAddressOverAsOneArgumentThatNoShellReads) {
  const std::string address = "https://quobe.test/link?code=AB CD&x=$(touch pwned);y='`id`'|z";
  Outcome outcome;
  open_with_default_handler(address, outcome.callback(),
                            handler(std::string("{ printf '%s\\n' \"$#\" \"$1\"\n") + write_report));
  EXPECT_EQ(report(), "1\n" + address + "\n");
  EXPECT_EQ(outcome.wait(), "opened");
  EXPECT_FALSE(fs::exists(temp_ / "pwned"));
}

// The runtime's threads block every signal; the browser they start must not inherit that.
TEST_F(OpenTest, StartsTheHandlerWithNoSignalBlockedOrIgnored) {
  const std::string program = handler(std::string("{ grep -E '^Sig(Blk|Ign):' /proc/$$/status\n") + write_report);
  std::thread caller([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGHUP, &ignore, &previous);
    open_with_default_handler("https://quobe.test/", {}, program);
    sigaction(SIGHUP, &previous, nullptr);
  });
  caller.join();
  const std::string text = report();
  EXPECT_THAT(text, HasSubstr("SigBlk:\t0000000000000000\n"));
  // The standard signals (1 to 31); the C library keeps a few real-time ones for itself.
  const auto at = text.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << text;
  const unsigned long long ignored = std::stoull(text.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & 0x7FFFFFFFULL, 0u) << text;
}

// xdg-open ends with status 0 once a handler took the address; otherwise it says why as its last
// line, after the lines of its search for a browser.
TEST_F(OpenTest, TheOutcomeIsHowTheHandlerEnded) {
  struct Case {
    const char* name;
    std::string body;
    std::string outcome;
  };
  const std::string self = handler_.string();
  const Case cases[] = {
      {"opened", "echo 'Opening in existing browser session.'\nexit 0\n", "opened"},
      {"no browser",
       "for b in www-browser links2 elinks links lynx w3m; do echo \"$0: 882: $b: not found\" >&2; done\n"
       "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open: no method available for opening 'https://quobe.test/'"},
      {"blank lines after the reason", "printf 'first\\r\\nthe reason\\n\\n  \\n'\nexit 4\n", "the reason"},
      {"silent", "exit 4\n", self + " ended with status 4"},
      {"killed", "kill -9 $$\n", self + " was ended by signal 9"},
  };
  for (const Case& c : cases) {
    Outcome outcome;
    open_with_default_handler("https://quobe.test/", outcome.callback(), handler(c.body));
    EXPECT_EQ(outcome.wait(), c.outcome) << c.name;
  }
}

// The caller goes on at once; the outcome comes when the handler ends, which is then collected.
TEST_F(OpenTest, TheOutcomeComesOnceTheHandlerHasEndedAndNothingIsLeftBehind) {
  Outcome outcome;
  open_with_default_handler("https://quobe.test/", outcome.callback(),
                            handler(std::string("{ echo $$\n") + write_report +
                                    "while [ ! -e \"$report.go\" ]; do sleep 0.01; done\n"
                                    "echo 'the browser crashed' >&2\nexit 4\n"));
  const pid_t pid = std::stoi(report());
  EXPECT_FALSE(outcome.came());
  ASSERT_TRUE(write_file_synced(temp_ / "report.go", ""));
  EXPECT_EQ(outcome.wait(), "the browser crashed");
  EXPECT_EQ(kill(pid, 0), -1) << "the handler's process is still there";
  EXPECT_EQ(errno, ESRCH);
}

// xdg-open runs a browser that was not running yet with its own output, and that browser goes on
// long after xdg-open has ended.
TEST_F(OpenTest, ABrowserLeftRunningHoldsNothingUp) {
  Outcome outcome;
  open_with_default_handler("https://quobe.test/", outcome.callback(),
                            handler(std::string("sleep 60 &\n{ echo $!\n") + write_report + "exit 0\n"));
  const pid_t browser = std::stoi(report());
  EXPECT_EQ(outcome.wait(), "opened");
  kill(browser, SIGTERM);
}

TEST_F(OpenTest, AHandlerThatCannotStartIsReportedAtOnce) {
  Outcome outcome;
  open_with_default_handler("https://quobe.test/", outcome.callback(), (temp_ / "no-such-program").string());
  ASSERT_TRUE(outcome.came());
  EXPECT_THAT(outcome.wait(), HasSubstr("couldn't start"));
}

}  // namespace
}  // namespace quobe::platform
