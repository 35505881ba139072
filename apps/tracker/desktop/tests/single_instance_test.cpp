#include "quobe/desktop/single_instance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>

#include "quobe/platform/programs.hpp"
#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/temp_folder.hpp"

namespace quobe::desktop {
namespace {

using namespace std::chrono_literals;

QCoreApplication& qt() {
  static int argc = 1;
  static char name[] = "quobe_desktop_tests";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

QString folder_of(const test::TempFolder& temp) { return QString::fromStdString(temp.path().string()); }

const QString key = QStringLiteral("app.quobe.tracker");

TEST(Handover, ReadsBackWhatWasSentAndWaitsForTheRest) {
  const Handover sent{{"--autostart", "släp", ""}, "/home/player/Ärende"};
  const QByteArray message = encode_handover(sent);
  for (qsizetype cut = 0; cut < message.size(); ++cut) {
    const Decoded partial = decode_handover(message.left(cut));
    EXPECT_FALSE(partial.handover) << cut;
    EXPECT_FALSE(partial.bad) << cut;
  }
  const Decoded whole = decode_handover(message);
  ASSERT_TRUE(whole.handover);
  EXPECT_EQ(*whole.handover, sent);
}

TEST(Handover, RefusesWhatIsNotAHandover) {
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"a length past the limit", QByteArray("\x7f\xff\xff\xff", 4)},
      {"a body of garbage", QByteArray("\x00\x00\x00\x05hello", 9)},
      {"an unknown version", [] {
         QByteArray m = encode_handover({{"a"}, "/"});
         m[7] = 9;  // the last byte of the version number
         return m;
       }()},
      {"more after the folder", [] {
         QByteArray m = encode_handover({{"a"}, "/"});
         const auto size = static_cast<unsigned char>(m[3]) + 2;
         m[3] = static_cast<char>(size);
         return m + QByteArray("\0\0", 2);
       }()},
  };
  for (const auto& c : cases) EXPECT_TRUE(decode_handover(c.bytes).bad) << c.what;
}

TEST(SingleInstance, OneCopyHoldsTheClaimUntilItEnds) {
  test::TempFolder temp;
  auto first = std::make_unique<SingleInstance>(folder_of(temp), key);
  ASSERT_EQ(first->claim(), Claim::ours);
  SingleInstance second(folder_of(temp), key);
  EXPECT_EQ(second.claim(), Claim::held);
  first.reset();
  SingleInstance third(folder_of(temp), key);
  EXPECT_EQ(third.claim(), Claim::ours);
}

// A copy that holds the lock in a process of its own, as a running tracker does.
struct HoldingCopy {
  platform::Process process;
  std::shared_future<int> exit;  // its exit status, once it has ended

  // How it ended, or "" while it runs.
  std::string how_it_ended() const {
    if (exit.wait_for(10s) != std::future_status::ready) return "";
    return platform::exit_text(exit.get());
  }
};

HoldingCopy start_holding(const test::TempFolder& temp, std::vector<std::string> options) {
  std::vector<std::string> command{QUOBE_LOCK_HOLDER, temp.path().string(), key.toStdString()};
  command.insert(command.end(), options.begin(), options.end());
  auto status = std::make_shared<std::promise<int>>();
  std::shared_future<int> exit = status->get_future().share();
  auto started = platform::start_program(command, {.on_exit = [status](int s, std::string) { status->set_value(s); }});
  EXPECT_TRUE(started) << started.error();
  const QDeadlineTimer deadline(10s);
  while (!std::filesystem::exists(temp / "app.quobe.tracker.held") && !deadline.hasExpired()) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(std::filesystem::exists(temp / "app.quobe.tracker.held"));
  return HoldingCopy{std::move(*started), exit};
}

// The copy an update started waits for the one it replaces to end, and only for that one. It
// never gives up: a copy that takes too long (busy, swapping, hanging on its way out) is asked to
// end, then ended, and the new copy takes over. Another copy is never touched.
TEST(SingleInstance, AnUpdatedCopyTakesOverFromTheCopyItReplaces) {
  struct Case {
    std::string name;
    std::vector<std::string> holder;  // how the replaced copy behaves
    bool named;                       // the lock's holder is the copy named as replaced
    Patience patience;
    Claim claim;
    std::string holder_end;  // how the holder ended; "" when it still runs
  };
  const std::vector<Case> cases{
      {"it lets go while waited for", {"--for=300"}, true, {10s, 10s}, Claim::ours, "ended with status 0"},
      {"it takes too long: asked to end", {}, true, {200ms, 10s}, Claim::ours, "was ended by signal 15"},
      {"it doesn't listen: ended", {"--deaf"}, true, {200ms, 200ms}, Claim::ours, "was ended by signal 9"},
      {"another copy holds the lock", {}, false, {0ms, 0ms}, Claim::held, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder temp;
    HoldingCopy replaced = start_holding(temp, c.holder);
    const qint64 named = c.named ? replaced.process.id() : QCoreApplication::applicationPid();
    SingleInstance updated(folder_of(temp), key);
    EXPECT_EQ(updated.claim(named, c.patience), c.claim);
    if (c.holder_end.empty()) {
      EXPECT_TRUE(replaced.process.running());
      replaced.process.kill();
    }
    EXPECT_EQ(replaced.how_it_ended(), c.holder_end.empty() ? "was ended by signal 9" : c.holder_end);
  }
}

// A lock that cannot be made (a runtime folder this user may not write in) tells nothing about a
// running copy: it is no claim, and the socket of the copy that runs stays where it is.
TEST(SingleInstance, ALockThatCannotBeTakenIsNoClaim) {
  qt();
  test::TempFolder temp;
  SingleInstance running(folder_of(temp), key);
  ASSERT_EQ(running.claim(), Claim::ours);
  ASSERT_TRUE(running.listen([](Handover) {}));
  // Its lock file gone (a cleaner of old files took it), the folder not the later launch's to write in.
  std::filesystem::remove(temp / "app.quobe.tracker.lock");

  Claim claimed = Claim::ours;
  QString why;
  {
    quobe::test::AsOrdinaryUser user;
    if (!user.ordinary()) GTEST_SKIP() << "cannot take an ordinary user's rights here";
    SingleInstance later(folder_of(temp), key);
    claimed = later.claim();
    why = later.error_text();
  }
  EXPECT_EQ(claimed, Claim::failed);
  EXPECT_EQ(why.toStdString(),
            "can't tell whether Quobe already runs: its lock " + (temp / "app.quobe.tracker.lock").string() +
                " can't be taken (permission denied). Make " + temp.path().string() +
                " writable for your user and start Quobe again.");
  EXPECT_TRUE(std::filesystem::exists(temp / "app.quobe.tracker"));
}

TEST(SingleInstance, WhatAKilledCopyLeftBehindBlocksNothing) {
  qt();
  test::TempFolder temp;
  // A lock file of a process that no longer runs, and its socket file.
  {
    std::ofstream lock(temp.path() / "app.quobe.tracker.lock");
    lock << "4194303\nquobe\n" << QSysInfo::machineHostName().toStdString() << "\n";
    std::ofstream socket(temp.path() / "app.quobe.tracker");
    socket << "stale";
  }
  SingleInstance guard(folder_of(temp), key);
  ASSERT_EQ(guard.claim(), Claim::ours);
  EXPECT_TRUE(guard.listen([](Handover) {}));
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
  qt();
  test::TempFolder temp;
  SingleInstance running(folder_of(temp), key);
  ASSERT_EQ(running.claim(), Claim::ours);
  std::optional<Handover> received;
  ASSERT_TRUE(running.listen([&](Handover h) { received = std::move(h); }));

  const Handover sent{{"--autostart"}, "/tmp/somewhere"};
  auto delivered = std::async(std::launch::async, [&] { return SingleInstance::hand_over(folder_of(temp), key, sent); });
  QDeadlineTimer deadline(10s);
  while (!received && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  while (delivered.wait_for(0ms) != std::future_status::ready && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_TRUE(received);
  // Who sent it comes from the socket, not from the message.
  Handover expected = sent;
  expected.sender = QCoreApplication::applicationPid();
  EXPECT_EQ(*received, expected);
  EXPECT_TRUE(delivered.get());
}

// A copy that hands over to the version an update started lets go while its process goes on (it
// watches the new one): the new copy's claim is its own at once, the old socket file is gone before
// the lock, and a later launch reaches the new copy, never the old one.
TEST(SingleInstance, ACopyThatLetsGoIsNoLongerTheRunningOne) {
  qt();
  test::TempFolder temp;
  SingleInstance old_copy(folder_of(temp), key);
  ASSERT_EQ(old_copy.claim(), Claim::ours);
  int heard_by_old = 0;
  ASSERT_TRUE(old_copy.listen([&](Handover) { ++heard_by_old; }));
  old_copy.let_go();
  EXPECT_FALSE(std::filesystem::exists(temp / key.toStdString()));
  EXPECT_FALSE(SingleInstance::hand_over(folder_of(temp), key, {{"--autostart"}, "/"}, 200ms));

  SingleInstance new_copy(folder_of(temp), key);
  ASSERT_EQ(new_copy.claim(), Claim::ours);
  std::optional<Handover> received;
  ASSERT_TRUE(new_copy.listen([&](Handover h) { received = std::move(h); }));
  auto delivered =
      std::async(std::launch::async, [&] { return SingleInstance::hand_over(folder_of(temp), key, {{}, "/"}); });
  QDeadlineTimer deadline(10s);
  while ((!received || delivered.wait_for(0ms) != std::future_status::ready) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_TRUE(received);
  EXPECT_TRUE(delivered.get());
  EXPECT_EQ(heard_by_old, 0);
}

TEST(SingleInstance, AHandoverThatFindsNoListenerGivesUpInTime) {
  qt();
  test::TempFolder temp;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(SingleInstance::hand_over(folder_of(temp), key, {{}, "/"}, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace quobe::desktop
