#include "quobe/platform/open.hpp"

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <signal.h>
#include <pthread.h>

namespace quobe::platform {
namespace {

using quobe::test::TempFolder;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A stand-in for xdg-open: writes how many arguments it got, its first argument, and its signal
// mask and ignored signals, into a report beside it (complete once it exists).
class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_file_synced(handler_, "#!/bin/sh\n"
                                            "out=\"$(dirname \"$0\")/report\"\n"
                                            "{ printf '%s\\n' \"$#\" \"$1\"\n"
                                            "  grep -E '^Sig(Blk|Ign):' /proc/$$/status\n"
                                            "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"));
    std::filesystem::permissions(handler_, std::filesystem::perms::owner_all);
  }

  // The handler's report; "" when it did not come within ten seconds. The handler is another
  // process, so there is no clock to drive: this waits for its file.
  std::string report() const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(temp_ / "report") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
    return quobe::test::read_file(temp_ / "report");
  }

  TempFolder temp_;
  std::filesystem::path handler_ = temp_ / "fake-xdg-open";
};

TEST_F(OpenTest, HandsTheAddressOverAsOneArgumentThatNoShellReads) {
  const std::string address = "https://quobe.test/link?code=AB CD&x=$(touch pwned);y='`id`'|z";
  ASSERT_TRUE(open_with_default_handler(address, handler_.string()));
  EXPECT_THAT(report(), ::testing::StartsWith("1\n" + address + "\n"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "pwned"));
}

// The runtime's threads block every signal; the browser they start must not inherit that.
TEST_F(OpenTest, StartsTheHandlerWithNoSignalBlockedOrIgnored) {
  std::thread caller([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGHUP, &ignore, &previous);
    EXPECT_TRUE(open_with_default_handler("https://quobe.test/", handler_.string()));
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

TEST_F(OpenTest, AMissingHandlerIsAnError) {
  auto opened = open_with_default_handler("https://quobe.test/", (temp_ / "no-such-program").string());
  ASSERT_FALSE(opened);
  EXPECT_THAT(opened.error(), HasSubstr("couldn't start"));
}

}  // namespace
}  // namespace quobe::platform
