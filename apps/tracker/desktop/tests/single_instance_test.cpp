#include "quobe/desktop/single_instance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>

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

// The copy an update started waits for the one it replaces to end, and only for that one.
TEST(SingleInstance, AnUpdatedCopyTakesOverFromTheCopyItReplaces) {
  test::TempFolder temp;
  auto replaced = std::make_unique<SingleInstance>(folder_of(temp), key);
  ASSERT_EQ(replaced->claim(), Claim::ours);
  const qint64 holder = QCoreApplication::applicationPid();

  SingleInstance updated(folder_of(temp), key);
  // Held by another copy than the one named: that copy is the running one.
  EXPECT_EQ(updated.claim(holder + 1, 10s), Claim::held);
  // A replaced copy that does not end in time keeps running.
  EXPECT_EQ(updated.claim(holder, 200ms), Claim::held);

  auto claimed = std::async(std::launch::async, [&updated, holder] { return updated.claim(holder, 30s); });
  // It ends while the new copy waits; the lock is free once the process that held it lets go.
  std::this_thread::sleep_for(300ms);
  replaced.reset();
  EXPECT_EQ(claimed.get(), Claim::ours);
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
  EXPECT_EQ(*received, sent);
  EXPECT_TRUE(delivered.get());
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
