#include "quobe/desktop/single_instance.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>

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
  ASSERT_TRUE(first->claim());
  SingleInstance second(folder_of(temp), key);
  EXPECT_FALSE(second.claim());
  first.reset();
  SingleInstance third(folder_of(temp), key);
  EXPECT_TRUE(third.claim());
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
  ASSERT_TRUE(guard.claim());
  EXPECT_TRUE(guard.listen([](Handover) {}));
}

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsToTheRunningCopy) {
  qt();
  test::TempFolder temp;
  SingleInstance running(folder_of(temp), key);
  ASSERT_TRUE(running.claim());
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
