// The real plug-in, driven by the fake game, writes the block; the reader reads it.
#include <quobe/telemetry/reader.hpp>
#include <quobe/test/game_host.hpp>

#include <gtest/gtest.h>

namespace quobe::telemetry {
namespace {

using quobe::test::GameHost;

// Each test gets a GameHost with the plug-in loaded and initialized for eut2, and a reader of the
// mapping that host names.
class ReaderWithPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test with the host's load error when the plug-in could not be loaded.
    ASSERT_TRUE(host.loaded()) << host.load_error();
    ASSERT_EQ(host.init(quobe::test::game("eut2", 1, 18)), 0);
    ReaderOptions options;
    options.mapping_name = host.mapping_name();
    // The shared ManualClock lets a test set the time from which a snapshot's at_ms counts.
    options.clock = clock;
    // The test process is no game, so the real check would find no game running.
    options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
    reader = std::make_unique<TelemetryReader>(std::move(options));
  }

  GameHost host;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::unique_ptr<TelemetryReader> reader;
};

TEST_F(ReaderWithPlugin, FollowsAJobFromStartToDelivery) {
  host.resume();
  host.start_job();
  host.drive(
      {.speed_ms = 20.0F, .odometer_km = 1000.5F, .fuel_l = 300.0F, .x = -1200.5, .z = 350.25});

  const TelemetrySnapshot first = reader->read();
  ASSERT_EQ(first.state, SnapshotState::running) << reader->last_error().value_or("");
  EXPECT_EQ(first.game, Game::ets2);
  EXPECT_FALSE(first.paused);
  // A job is reported only once a second read sees it too.
  EXPECT_FALSE(first.job) << "one read does not confirm a job";

  // After 250 ms on the manual clock the second read confirms the job, and its at_ms shows those
  // 250 ms.
  clock->advance(std::chrono::milliseconds(250));
  const TelemetrySnapshot confirmed = reader->read();
  ASSERT_TRUE(confirmed.job);
  EXPECT_EQ(*confirmed.job, (JobInfo{"Berlin", "Hamburg", "Posped", "Tradeaux", "Apples", 12000.0,
                                     290.0, 4200, JobKind::cargo, std::nullopt}));
  EXPECT_EQ(confirmed.at_ms, 250U);
  EXPECT_EQ(confirmed.speed_ms, 20.0);
  EXPECT_EQ(confirmed.odometer_km, 1000.5);
  EXPECT_EQ(confirmed.fuel_l, 300.0);
  EXPECT_EQ(confirmed.x, -1200.5);
  EXPECT_EQ(confirmed.z, 350.25);

  // The fine's toggle is seen at one read and reported at the next, with that read's values; a
  // third read reports it no more.
  host.fine(250, "speeding");
  EXPECT_TRUE(reader->read().events.empty()) << "the fine's values come one read later";
  EXPECT_EQ(reader->read().events, (std::vector<JobEvent>{Fine{"speeding", 250}}));
  EXPECT_TRUE(reader->read().events.empty());

  quobe::test::DeliverySpec delivery;
  delivery.revenue = 5120;
  delivery.cargo_damage = 0.03F;
  delivery.distance_km = 291.5F;
  host.deliver(delivery);
  // The delivery is reported at the first read after it, and at that same read the job is already
  // gone.
  const TelemetrySnapshot delivered = reader->read();
  EXPECT_EQ(delivered.result, JobResult::delivered);
  EXPECT_EQ(delivered.delivery, (DeliveryResult{5120, 291.5, std::nullopt}));
  EXPECT_DOUBLE_EQ(delivered.cargo_damage, 0.03F);
  EXPECT_FALSE(delivered.job);

  // A result and its delivery values are reported at one read only.
  const TelemetrySnapshot after = reader->read();
  EXPECT_EQ(after.result, JobResult::none);
  EXPECT_FALSE(after.delivery);
}

TEST_F(ReaderWithPlugin, SeesABusRoundTripAndItsPassengers) {
  host.resume();
  // Source and destination are the same city, so the reader reports the destination of a stop,
  // Pirna; an empty cargo is reported as Passengers, and the passengers add up over the stages: 12
  // + 9 = 21.
  host.start_bus_job({.cargo = "", .source_city = "Dresden", .destination_city = "Dresden"},
                     {{"Dresden Hbf", "Pirna", 12}, {"Pirna", "Dresden Hbf", 9}});
  // The first read primes; the second confirms the job.
  reader->read();
  const TelemetrySnapshot s = reader->read();

  ASSERT_TRUE(s.job);
  EXPECT_EQ(s.job->kind, JobKind::passengers);
  EXPECT_EQ(s.job->destination_city, "Pirna");
  EXPECT_EQ(s.job->cargo, "Passengers");
  EXPECT_EQ(s.job->passengers, 21U);

  quobe::test::DeliverySpec delivery;
  delivery.passenger_satisfaction = 0.8F;
  // Delivered under the bus job's event name, which carries the passenger satisfaction.
  host.deliver(delivery, "bus_job.completed");
  const TelemetrySnapshot delivered = reader->read();
  ASSERT_TRUE(delivered.delivery);
  EXPECT_EQ(delivered.delivery->passenger_satisfaction, 0.8F);
}

TEST_F(ReaderWithPlugin, SeesTheGameGoAway) {
  host.resume();
  ASSERT_EQ(reader->read().state, SnapshotState::running);

  // After shutdown the state is none with no error text: a game that went away is no problem.
  host.shutdown();
  EXPECT_EQ(reader->read().state, SnapshotState::none);
  EXPECT_EQ(reader->last_error(), std::nullopt);
}

}  // namespace
}  // namespace quobe::telemetry
