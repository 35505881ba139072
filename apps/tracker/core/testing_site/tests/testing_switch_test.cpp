#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/tracker/core_startup.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "testing_fixture.hpp"

namespace quobe::tracker::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class TestingSwitchTest : public TestingTest {};

// The switch stores the choice in prefs.json and follows it at once: off empties the testing
// queue and clears the problem; on starts a send run. The log line follows the choice, the switch
// also the tester flag.
struct SwitchCase {
  const char* name;
  Prefs prefs;
  bool enabled;
  std::optional<bool> on;  // the status's testing.on; nothing: no testing status
  Ids waiting;             // afterwards
  Ids posted;              // by the send run the switch started
};

class SwitchTest : public TestingTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, StoresFollowsLogsAndPushes) {
  const SwitchCase& c = GetParam();
  ASSERT_TRUE(save_prefs(temp_.path(), c.prefs));
  auto tracker = make_tester(copies({"a", "b", "c"}), anna, c.prefs);
  tracker->testing.state.with(
      [](TestingQueueState& s) { s.problem = "can't reach it (Quobe had a server error (503))"; });
  site_.set_reply("POST", jobs_path, accepted("t"));

  ASSERT_TRUE(set_testing_copy(tracker, c.enabled));
  Prefs expected_prefs = c.prefs;
  expected_prefs.testing_copy = c.enabled;
  EXPECT_EQ(load_prefs(temp_.path()), expected_prefs);
  EXPECT_EQ(tracker->state.with([](TrackerState& s) { return s.testing_copy; }), c.on.value_or(false));
  EXPECT_EQ(log_lines().at(0),
            c.enabled ? "Copies to the testing site turned on" : "Copies to the testing site turned off");
  ASSERT_GE(pushes(), 1u);
  const Status pushed = pushed_.with([](auto& all) { return all.front(); });
  ASSERT_EQ(pushed.testing.has_value(), c.on.has_value());
  if (c.on) {
    EXPECT_EQ(pushed.testing->on, *c.on);
  }

  if (!c.posted.empty()) {
    ASSERT_TRUE(site_.wait_for_requests(c.posted.size()));
  }
  // The run the switch started has sent its last copy by now, but may still be applying the
  // answer: it holds the send lock until it is done.
  while (tracker->testing.send_lock.running()) std::this_thread::yield();
  EXPECT_EQ(posted_ids(), c.posted);
  EXPECT_EQ(waiting_ids(*tracker), c.waiting);
  if (!c.enabled) {
    EXPECT_EQ(file("testing-queue.json"), "[]");
    EXPECT_EQ(pushed.testing.value_or(TestingInfo{}).queued, 0u);
    EXPECT_FALSE(tracker->testing.state.with([](TestingQueueState& s) { return s.problem; }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    TestingCopies, SwitchTest,
    ::testing::Values(
        SwitchCase{"tester_turns_off", Prefs{.tester = true, .testing_copy = std::nullopt}, false, false, {}, {}},
        SwitchCase{"tester_turns_on", Prefs{.tester = true, .testing_copy = false}, true, true, {},
                   {"a", "b", "c"}},
        // Not a tester: the choice is stored and logged, but nothing goes to the testing site.
        SwitchCase{"no_tester_turns_on", Prefs{}, true, std::nullopt, {"a", "b", "c"}, {}},
        SwitchCase{"no_tester_turns_off", Prefs{}, false, std::nullopt, {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// prefs.json cannot be written: the answer says so and nothing else changes.
TEST_F(TestingSwitchTest, AFailedSaveChangesNothing) {
  fs::create_directories(temp_ / "prefs.tmp" / "in-the-way");
  auto tracker = make_tester(copies({"a"}));
  auto switched = set_testing_copy(tracker, false);
  ASSERT_FALSE(switched);
  EXPECT_TRUE(switched.error().starts_with("Couldn't save the setting: ")) << switched.error();
  EXPECT_EQ(waiting_ids(*tracker), Ids{"a"});
  EXPECT_TRUE(tracker->state.with([](TrackerState& s) { return s.testing_copy; }));
  EXPECT_EQ(pushes(), 0u);
  EXPECT_EQ(log_lines(), Lines{});
}

// The loop: a run at once, the next 30 s after it has ended.
TEST_F(TestingSwitchTest, TheLoopSendsAtOnceAndThen30sAfterEachRun) {
  auto tracker = make_tester(copies({"a"}));
  site_.set_reply("POST", jobs_path, accepted("t"));
  runtime_.spawn([tracker] { return testing_copy_loop(tracker); });
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(posted_ids(), Ids{"a"});

  tracker->testing.state.with([&](TestingQueueState& s) { s.testing_queue.push_back(copy("b")); });
  clock_->advance(29s);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(posted_ids(), Ids{"a"});
  clock_->advance(1s);
  ASSERT_TRUE(site_.wait_for_requests(2));
  EXPECT_EQ(posted_ids(), (Ids{"a", "b"}));
}

platform::EnvLookup data_home(const fs::path& folder) {
  return [home = folder.string()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return home;
    return std::nullopt;
  };
}

// The core's start reads testing-queue.json into the Tracker and joins the testing copies to it.
TEST_F(TestingSwitchTest, TheCoreStartsWithTheTestingQueueFromBefore) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t queued;
  };
  const std::string copy_a = R"({"upload":)" + json::serialize(job_upload("a"), json::Form::compact) +
                             R"(,"queued_at":1767225600,"from":"an older build"})";
  const Case cases[] = {
      {"two copies", "[" + copy_a + "," + copy_a + "]", 2},
      {"a copy without queued_at",
       R"([{"upload":)" + json::serialize(job_upload("a"), json::Form::compact) + "}]", 0},
  };
  for (const auto& c : cases) {
    quobe::test::TempFolder home;
    const fs::path folder = home / "app.quobe.tracker";
    fs::create_directories(folder);
    ASSERT_TRUE(save_prefs(folder, tester_prefs));
    quobe::test::write_file(folder / "testing-queue.json", c.file);
    auto core = start_core({.env = data_home(home.path()),
                            .telemetry_shm = "/QuobeTestingStart-" + std::to_string(::getpid()),
                            .clock = clock_,
                            .task_threads = 1});
    ASSERT_TRUE(core) << core.error();
    const Status status = status_snapshot(*(*core)->tracker());
    ASSERT_TRUE(status.testing) << c.name;
    EXPECT_EQ(status.testing->queued, c.queued) << c.name;
    EXPECT_NE((*core)->tracker()->link().queue_testing_copies, nullptr) << c.name;
    (*core)->stop();
    // A file it cannot take is kept aside, out of the way of the next save.
    const fs::path kept = c.queued > 0 ? folder / "testing-queue.json"
                                       : folder / "testing-queue.unreadable-20260101T000000Z.json";
    EXPECT_EQ(quobe::test::read_file(kept), c.file) << c.name;
  }
}

}  // namespace
}  // namespace quobe::tracker::test
