/*
 * Tests how the job being tracked is taken up after a restart (restore_current_job) and how each
 * tick's decision (current_job_change) is written by a JobFileWriter. The fixture keeps a
 * temporary folder, a log inside it, a writer, a manual clock and one SaveState. Restore tests
 * plant a SavedJob file, call restore_current_job, then check the returned TrackingStart, the log
 * lines and whether the file is still there. Change tests send snapshots through apply or save,
 * moving the clock between ticks, and check whether the file was written.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/current_job.hpp"
#include "quobe/tracker/job_file_writer.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/utc_time.hpp"
#include "tracking_test_support.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telemetry::JobSnapshot;
using telemetry::SavedJob;

// Each test gets a new fixture, so the folder, log, writer, clock and save state never carry over
// between tests.
class CurrentJobTest : public ::testing::Test {
 protected:
  // The one file name that restore_current_job reads and the writer writes; every check on the
  // file goes through this path.
  fs::path file() const { return temp_.path() / "current-job.json"; }
  // Reads the log file back line by line, so a test can compare exactly which messages were
  // logged.
  std::vector<std::string> log_lines() const { return test::log_lines(*log_); }

  // Plants a file as an earlier run would have left it, using the same pretty form the writer
  // uses.
  void write_saved(const SavedJob& saved) {
    quobe::test::write_file(file(), json::serialize(saved, json::Form::pretty));
  }

  // One tick's decision, carried out by a writer that writes at once; whether it wrote the file.
  bool save(const std::optional<JobSnapshot>& job, SaveMode mode) {
    // Removing the file first makes its existence afterwards mean this tick wrote it; without
    // this, a file from an earlier tick would look like a write.
    fs::remove(file());
    apply(job, mode);
    return fs::exists(file());
  }
  void apply(const std::optional<JobSnapshot>& job, SaveMode mode) {
    // current_job_change updates state_ as it decides, as last_written in NoJobDeletesTheFileOnce
    // shows; only when it returns a change does the writer act on it. No mark is passed here.
    if (auto change = current_job_change(state_, clock_, clock_zero_, job, mode, std::nullopt)) {
      writer_->current_job(std::move(*change));
    }
  }

  static std::shared_ptr<JobFileWriter> inline_writer(const fs::path& folder, std::shared_ptr<Log> log) {
    auto writer = std::make_shared<JobFileWriter>(folder, std::move(log));
    // The runner calls each pass at once, so the write or delete is finished by the time
    // writer_->current_job returns and the file can be checked right away.
    writer->start([](std::function<void()> pass) { pass(); }, {});
    return writer;
  }

  quobe::test::TempFolder temp_;
  std::shared_ptr<Log> log_ = test::make_log(temp_.path());
  std::shared_ptr<JobFileWriter> writer_ = inline_writer(temp_.path(), log_);
  // The clock starts at test::log_time and moves only when a test advances it, so every saved_at
  // and interval is exact.
  platform::ManualClock clock_{test::log_time};
  // One hour before the clock's start, so a file written at once holds a clock zero of 07:05:09
  // against a saved_at of 08:05:09.
  platform::WallTime clock_zero_ = test::log_time - 1h;
  // State built from an empty TrackingStart, so the first job seen counts as new and is written in
  // every mode.
  SaveState state_ = SaveState::at_start(TrackingStart{}, clock_.now());
};

// ---------------------------------------------------------------------------------------------
// restore_current_job

TEST_F(CurrentJobTest, RestoreTakesUpOrDropsByVersionTimesAndAge) {
  const platform::WallTime now = test::log_time;  // 2026-03-01T08:05:09Z
  const JobSnapshot job = test::driven_job();  // latest time 90000 ms (the fine)
  const std::string dropped = "The job saved before the restart (Berlin to Praha) was dropped: ";
  struct Case {
    const char* name;
    std::uint32_t version;
    std::string saved_at;
    std::string clock_zero;
    std::optional<std::uint64_t> offset;  // nothing: dropped
    std::string line;
  };
  // The cases show the offset is the larger of now minus clock zero and the job's latest time.
  // Example: saved seven days ago with clock zero 07:00:00 gives 7 days plus 1 h 5 min 9 s, which
  // is 3909 s. Saved in the future, now 08:05:09 minus 08:00:00 gives 309000. A clock zero after
  // now, or one only 60 s back, falls to the latest time of 90000. The start shown in the log is
  // clock zero plus 5 s.
  const Case cases[] = {
      {"exactly seven days old", 1, "2026-02-22T08:05:09.000Z", "2026-02-22T07:00:00.000Z",
       7 * 86400'000ull + 3909'000,
       "Picked up the job from before the restart: Berlin to Praha, started "
       "2026-02-22T07:00:05.000Z, last saved 2026-02-22T08:05:09.000Z"},
      {"a second older", 1, "2026-02-22T08:05:08.000Z", "2026-02-22T07:00:00.000Z", std::nullopt,
       dropped + "it was last saved 7 days ago, and a job is picked up within 7 days"},
      {"months old", 1, "2025-12-01T00:00:00Z", "2025-12-01T00:00:00Z", std::nullopt,
       dropped + "it was last saved 90 days ago, and a job is picked up within 7 days"},
      {"another version", 2, "2026-03-01T08:00:00.000Z", "2026-03-01T07:00:00.000Z", std::nullopt,
       dropped + "it was saved by another version of Quobe (file version 2)"},
      {"saved in the future", 1, "2026-03-09T00:00:00.000Z", "2026-03-01T08:00:00.000Z", 309'000,
       "Picked up the job from before the restart: Berlin to Praha, started "
       "2026-03-01T08:00:05.000Z, last saved 2026-03-09T00:00:00.000Z"},
      // The computer's clock was put back: the job's times go on from its latest event.
      {"clock zero in the future", 1, "2026-03-02T00:00:00.000Z", "2026-03-02T00:00:00.000Z", 90'000,
       "Picked up the job from before the restart: Berlin to Praha, started "
       "2026-03-02T00:00:05.000Z, last saved 2026-03-02T00:00:00.000Z"},
      // Restarted within the job's first minutes: the events lie later than the elapsed time.
      {"events after the elapsed time", 1, "2026-03-01T08:05:00.000Z", "2026-03-01T08:04:09+00:00",
       90'000,
       "Picked up the job from before the restart: Berlin to Praha, started "
       "2026-03-01T08:04:14.000Z, last saved 2026-03-01T08:05:00.000Z"},
      {"other offset", 1, "2026-03-01T09:00:00+01:00", "2026-03-01T07:00:00Z", std::nullopt,
       dropped + "its times can't be read"},
      {"no zone", 1, "2026-03-01T08:00:00.000Z", "2026-03-01T07:00:00", std::nullopt,
       dropped + "its times can't be read"},
      {"before 1970", 1, "2026-03-01T08:00:00.000Z", "1969-12-31T23:59:59Z", std::nullopt,
       dropped + "its times can't be read"},
  };
  for (const auto& c : cases) {
    // Removing the log lets each case see only its own line.
    fs::remove(log_->file());
    write_saved(SavedJob{.version = c.version, .saved_at = c.saved_at, .clock_zero = c.clock_zero,
                         .job = job});
    // Each case is expected to log exactly one line, whether the job is taken up or dropped.
    const TrackingStart start = restore_current_job(temp_.path(), *log_, now);
    EXPECT_EQ(log_lines(), std::vector<std::string>{c.line}) << c.name;
    EXPECT_EQ(start.restored, c.offset.has_value()) << c.name;
    EXPECT_EQ(start.job.has_value(), c.offset.has_value()) << c.name;
    // A job taken up stays in its file; a dropped one is deleted.
    EXPECT_EQ(fs::exists(file()), c.offset.has_value()) << c.name;
    if (c.offset) {
      EXPECT_EQ(start.job, job) << c.name;
      EXPECT_EQ(start.at_ms_offset, *c.offset) << c.name;
      // Both sides are formatted, so a clock zero written as +00:00 compares equal to the same
      // instant written with Z.
      EXPECT_EQ(format_utc_millis(start.clock_zero), format_utc_millis(*parse_utc_time(c.clock_zero)))
          << c.name;
    } else {
      // A dropped job starts tracking fresh: clock zero is now and the offset is zero.
      EXPECT_EQ(start.clock_zero, now) << c.name;
      EXPECT_EQ(start.at_ms_offset, 0u) << c.name;
    }
  }
}

TEST_F(CurrentJobTest, RestoreWithoutAFileSaysNothing) {
  // With no file there is nothing to take up or drop: the start is the default one at the given
  // time, and no line is logged.
  const TrackingStart start = restore_current_job(temp_.path(), *log_, test::log_time);
  EXPECT_FALSE(start.job);
  EXPECT_FALSE(start.restored);
  EXPECT_EQ(start.clock_zero, test::log_time);
  EXPECT_EQ(start.at_ms_offset, 0u);
  EXPECT_TRUE(log_lines().empty());
}

// A file that cannot be read is set aside, not deleted: what it holds may still be worth
// something, and the next job written must not replace it. The reader's message carries its
// position; it is written as it stands, once.
TEST_F(CurrentJobTest, AnUnreadableFileIsSetAsideWithTheReadersMessage) {
  const std::string whole = json::serialize(
      SavedJob{.saved_at = "2026-03-01T08:00:00.000Z", .clock_zero = "2026-03-01T07:00:00.000Z",
               .job = test::driven_job()},
      json::Form::pretty);
  // Cutting a valid pretty file in half makes the JSON parse fail partway through, so the reader's
  // message names a position.
  const std::string cut = whole.substr(0, whole.size() / 2);
  quobe::test::write_file(file(), cut);
  // The expected cause is taken from read_saved_job itself, so the log line is checked against the
  // reader's own text.
  const auto cause = read_saved_job(cut).error().text();
  ASSERT_NE(cause.find(" at line "), std::string::npos);
  // The name set aside carries the restore time, 2026-03-01T08:05:09Z, in compact UTC form.
  const fs::path aside = temp_.path() / "current-job.unreadable-20260301T080509Z.json";

  const TrackingStart start = restore_current_job(temp_.path(), *log_, test::log_time);
  EXPECT_FALSE(start.job);
  EXPECT_EQ(start.clock_zero, test::log_time);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"The job saved before the restart in current-job.json "
                                                  "can't be read (" + cause + "). It was set aside as " +
                                                  aside.string() + " and it is not taken up."});
  // The original name must be free, so the next job written does not replace what was set aside.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(quobe::test::read_file(aside), cut);

  // A file that cannot even be read as bytes; the first one set aside stays as it is.
  fs::create_directories(file() / "inside");
  fs::remove(log_->file());
  EXPECT_FALSE(restore_current_job(temp_.path(), *log_, test::log_time).job);
  // The same time stamp is already taken, so the second file set aside gets a -2 suffix and the
  // first keeps its name.
  const fs::path second = temp_.path() / "current-job.unreadable-20260301T080509Z-2.json";
  EXPECT_EQ(log_lines(), std::vector<std::string>{"The job saved before the restart in current-job.json "
                                                  "can't be read (it is not a regular file). It was set aside as " +
                                                  second.string() + " and it is not taken up."});
  // The directory is moved whole, with its contents.
  EXPECT_TRUE(fs::is_directory(second / "inside"));
  EXPECT_EQ(quobe::test::read_file(aside), cut);
}

// The tracker stopped after queue.json held the finished job but before current-job.json was
// deleted: that job is not taken up a second time. Any other job is.
TEST_F(CurrentJobTest, AJobThatIsAlreadyQueuedIsNotTakenUp) {
  const JobSnapshot job = test::driven_job();  // started 5 s after its clock zero
  const std::string clock_zero = "2026-03-01T07:00:00.000Z";
  // Builds a queued upload that matches the saved job in game, cargo job, starting odometer and
  // started_at_ms; the lambda then changes one of these. A started_at of 07:00:05 is clock zero
  // plus the job's 5 s, which is the saved job's own start.
  const auto finished = [&](std::string started_at, auto change) {
    telemetry::JobUpload u;
    u.client_job_id = "6f1c2a4e-0d3b-4c55-9a7e-2b8f3c1d9e07";
    u.started_at = std::move(started_at);
    u.finished_at = "2026-03-01T08:00:00.000Z";
    u.job.game = job.game;
    u.job.job = job.job;
    u.job.odometer_start_km = job.odometer_start_km;
    u.job.started_at_ms = job.started_at_ms;
    change(u);
    return u;
  };
  const auto same = [](telemetry::JobUpload&) {};
  struct Case {
    const char* name;
    telemetry::JobUpload queued;
    bool taken_up;
  };
  const Case cases[] = {
      {"the same job", finished("2026-03-01T07:00:05.000Z", same), false},
      {"started at another time", finished("2026-03-01T07:00:06.000Z", same), true},
      {"another odometer", finished("2026-03-01T07:00:05.000Z",
                                    [](telemetry::JobUpload& u) { u.job.odometer_start_km += 1; }),
       true},
      {"another game", finished("2026-03-01T07:00:05.000Z",
                                [](telemetry::JobUpload& u) { u.job.game = telemetry::Game::ats; }),
       true},
  };
  for (const auto& c : cases) {
    fs::remove(log_->file());
    write_saved(SavedJob{.saved_at = "2026-03-01T08:00:00.000Z", .clock_zero = clock_zero, .job = job});
    // share_jobs gives restore the queue to compare against; a match on every compared field means
    // the job was already finished.
    const TrackingStart start =
        restore_current_job(temp_.path(), *log_, test::log_time, share_jobs({c.queued}));
    EXPECT_EQ(start.restored, c.taken_up) << c.name;
    EXPECT_EQ(fs::exists(file()), c.taken_up) << c.name;
    // A job dropped because it is already queued logs nothing, unlike the other reasons for
    // dropping one.
    EXPECT_EQ(log_lines().size(), c.taken_up ? 1u : 0u) << c.name << ": nothing to tell when dropped";
  }
}

// The reader's mark goes with the job into the file, and back to the reader of the next run.
TEST_F(CurrentJobTest, TheMarkTravelsWithTheJob) {
  // Every field is set to a non-default value, so the round trip proves that all of them are
  // stored and read back.
  const telemetry::ToggleMark mark{.object = "64769:3520:1797216782.092581493",
                                   .game = telemetry::Game::ats,
                                   .render_time_us = 3'600'000'000,
                                   .simulation_time_us = 3'500'000'000,
                                   .paused_simulation_time_us = 3'400'000'000,
                                   .delivered = true,
                                   .fined = true};
  auto change = current_job_change(state_, clock_, clock_zero_, test::driven_job(),
                                   SaveMode::on_change, mark);
  // The change must actually save the job; otherwise there is no file in which to look for the
  // mark.
  ASSERT_TRUE(change && change->saved);
  writer_->current_job(std::move(*change));
  const std::string text = quobe::test::read_file(file());
  // The pretty form indents by two spaces, so block is a top-level key and not part of the job.
  EXPECT_NE(text.find("\n  \"block\": {\n    \"object\": \"64769:3520:1797216782.092581493\",\n"),
            std::string::npos)
      << "after the job, as a key an older reader skips:\n" << text;

  const TrackingStart start = restore_current_job(temp_.path(), *log_, test::log_time);
  ASSERT_TRUE(start.restored);
  EXPECT_EQ(start.mark, mark);

  // A file of an older tracker has none.
  write_saved(SavedJob{.saved_at = "2026-03-01T08:00:00.000Z",
                       .clock_zero = "2026-03-01T07:00:00.000Z", .job = test::driven_job()});
  // A file without the key restores with no mark instead of failing.
  EXPECT_EQ(restore_current_job(temp_.path(), *log_, test::log_time).mark, std::nullopt);
}

// A job whose times are so large that its clock zero plus its start would pass the clock's end.
TEST_F(CurrentJobTest, RestoreOfHugeTimesDoesNotOverflow) {
  JobSnapshot job = test::driven_job();
  // The largest start time is still taken up; the offset comes out as the largest value and does
  // not wrap.
  job.started_at_ms = std::numeric_limits<std::uint64_t>::max();
  write_saved(SavedJob{.saved_at = "2026-03-01T08:00:00.000Z",
                       .clock_zero = "2026-03-01T07:00:00.000Z", .job = job});
  const TrackingStart start = restore_current_job(temp_.path(), *log_, test::log_time);
  ASSERT_TRUE(start.restored);
  EXPECT_EQ(start.at_ms_offset, std::numeric_limits<std::uint64_t>::max());
  // Only the first 77 characters are compared, up to the day's first digit, so only the clamped
  // year and month of the start are checked.
  EXPECT_EQ(log_lines().at(0).substr(0, 77),
            "Picked up the job from before the restart: Berlin to Praha, started 2262-04-1");
}

// ---------------------------------------------------------------------------------------------
// current_job_change, carried out by the writer

TEST_F(CurrentJobTest, EachModeWritesWhenItShould) {
  struct Case {
    const char* name;
    SaveMode mode;
    std::function<void(JobSnapshot&)> change;
    std::chrono::milliseconds after;
    bool written;
  };
  const auto nothing = [](JobSnapshot&) {};
  // Each lambda changes one kind of thing. The writes expected below show that on_change reacts to
  // events, job, start or game; change_or_30s also reacts to 30 s passing; any_difference reacts
  // to any field.
  const auto new_event = [](JobSnapshot& j) { j.events.push_back({95000, telemetry::Toll{3}}); };
  const auto other_job = [](JobSnapshot& j) { j.job = test::cargo_job("Wien", "Linz"); };
  const auto restarted = [](JobSnapshot& j) { j.started_at_ms += 1; };
  const auto other_game = [](JobSnapshot& j) { j.game = telemetry::Game::ats; };
  const auto driven_on = [](JobSnapshot& j) { j.route.push(1000, 3200); };
  const auto faster = [](JobSnapshot& j) { j.max_speed_ms += 0.5; };
  const auto fuel = [](JobSnapshot& j) { j.fuel_used_l = *j.fuel_used_l + 0.25; };
  const auto fuel_unknown = [](JobSnapshot& j) { j.last_fuel_l.reset(); };
  // Changing an amount keeps the number of events the same, so any_difference must compare each
  // event's contents, not just how many there are.
  const auto event_amount = [](JobSnapshot& j) { std::get<telemetry::Toll>(j.events[0].event).amount = 13; };
  const Case cases[] = {
      {"on change: new event", SaveMode::on_change, new_event, 100ms, true},
      {"on change: other job", SaveMode::on_change, other_job, 100ms, true},
      {"on change: restarted", SaveMode::on_change, restarted, 100ms, true},
      {"on change: other game", SaveMode::on_change, other_game, 100ms, true},
      {"on change: driven on", SaveMode::on_change, driven_on, 100ms, false},
      {"on change: nothing, long after", SaveMode::on_change, nothing, 600s, false},
      {"30s: new event", SaveMode::change_or_30s, new_event, 100ms, true},
      {"30s: driven on, 29.9 s", SaveMode::change_or_30s, driven_on, 29900ms, false},
      {"30s: nothing, 30 s", SaveMode::change_or_30s, nothing, 30s, true},
      {"any: driven on", SaveMode::any_difference, driven_on, 100ms, true},
      {"any: faster", SaveMode::any_difference, faster, 100ms, true},
      {"any: fuel used", SaveMode::any_difference, fuel, 100ms, true},
      {"any: fuel level unknown", SaveMode::any_difference, fuel_unknown, 100ms, true},
      {"any: an event's amount", SaveMode::any_difference, event_amount, 100ms, true},
      {"any: nothing, long after", SaveMode::any_difference, nothing, 600s, false},
  };
  for (const auto& c : cases) {
    // Resetting the state makes each case's first save a new job.
    state_ = SaveState::at_start(TrackingStart{}, clock_.now());
    JobSnapshot job = test::driven_job();
    ASSERT_TRUE(save(job, c.mode)) << c.name;  // a new job is written in every mode
    c.change(job);
    // 29.9 s with only route progress must not write; at exactly 30 s a change_or_30s write is due
    // even with no change.
    clock_.advance(c.after);
    EXPECT_EQ(save(job, c.mode), c.written) << c.name;
  }
  // No line means no write failed in any case.
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(CurrentJobTest, TheFileHoldsTheJobWithItsTimes) {
  // The 250 ms shows up as the milliseconds of saved_at, while clock zero stays an hour before the
  // clock's start.
  clock_.advance(250ms);
  ASSERT_TRUE(save(test::driven_job(), SaveMode::change_or_30s));
  auto loaded = load_current_job(temp_.path());
  ASSERT_TRUE(loaded && *loaded) << loaded.error();
  EXPECT_EQ(**loaded, (SavedJob{.version = 1,
                                .saved_at = "2026-03-01T08:05:09.250Z",
                                .clock_zero = "2026-03-01T07:05:09.000Z",
                                .job = test::driven_job()}));
}

// A restored job counts as written: it is rewritten at its first change or after 30 seconds.
TEST_F(CurrentJobTest, ARestoredJobCountsAsWritten) {
  // A restored job is treated as if it was written at start, so the 30 s interval counts from that
  // moment.
  state_ = SaveState::at_start(TrackingStart{.job = test::driven_job(), .restored = true}, clock_.now());
  clock_.advance(10s);
  EXPECT_FALSE(save(test::driven_job(), SaveMode::change_or_30s));
  clock_.advance(20s);
  // 10 s plus 20 s reaches the 30 s mark.
  EXPECT_TRUE(save(test::driven_job(), SaveMode::change_or_30s));
}

// The game closes ten seconds after the last write, the truck having moved since: one write, then
// none on the following ticks without a game.
TEST_F(CurrentJobTest, AClosedGameCausesOneWriteAtMost) {
  JobSnapshot job = test::driven_job();
  ASSERT_TRUE(save(job, SaveMode::change_or_30s));
  job.route.push(1000, 3400);
  clock_.advance(250ms);
  // Route progress alone does not trigger change_or_30s, so the moved truck is not yet on disk.
  EXPECT_FALSE(save(job, SaveMode::change_or_30s));
  clock_.advance(10s);
  // any_difference writes the pending route change once.
  EXPECT_TRUE(save(job, SaveMode::any_difference));
  for (int tick = 0; tick < 3; ++tick) {
    clock_.advance(250ms);
    // The snapshot is unchanged after that write, so later ticks write nothing more.
    EXPECT_FALSE(save(job, SaveMode::any_difference));
  }
}

TEST_F(CurrentJobTest, NoJobDeletesTheFileOnce) {
  quobe::test::write_file(file(), "left from a crash");
  apply(std::nullopt, SaveMode::on_change);
  // The state has nothing written in this run, so the no-job decision deletes nothing, and a file
  // left from a crash stays for restore.
  EXPECT_TRUE(fs::exists(file()));  // nothing was written in this run: nothing to delete

  ASSERT_TRUE(save(test::driven_job(), SaveMode::on_change));
  apply(std::nullopt, SaveMode::on_change);
  EXPECT_FALSE(fs::exists(file()));
  // After the delete the state holds no written job, so a second no-job tick has nothing left to
  // do.
  EXPECT_FALSE(state_.last_written);
}

// The data folder will not take the file: one line for a run of failures, and again after a write
// has worked.
TEST_F(CurrentJobTest, AFailedWriteIsLoggedOnceUntilAWriteWorks) {
  // A folder where the temporary file should go makes every write fail, also for root, whom a
  // read-only folder does not stop.
  const fs::path blocker = temp_.path() / "current-job.tmp";
  // A non-empty directory at the temporary path cannot be replaced by a file.
  const auto block = [&] { fs::create_directories(blocker / "in-the-way"); };
  JobSnapshot job = test::driven_job();
  const auto fine = [&] {
    // Each call adds a toll 1000 ms after the latest event, so on_change always sees a new event
    // and tries to write.
    job.events.push_back({job.events.back().at_ms + 1000, telemetry::Toll{1}});
    return save(job, SaveMode::on_change);
  };

  block();
  EXPECT_FALSE(fine());
  EXPECT_FALSE(fine());
  clock_.advance(60s);
  // A retry after 60 s in another mode still fails, but adds no second line to the run of
  // failures.
  EXPECT_FALSE(save(job, SaveMode::change_or_30s));
  const std::string line =
      "Couldn't save the job being tracked (Is a directory). If Quobe restarts before it ends, "
      "only the part after the restart is counted.";
  EXPECT_EQ(log_lines(), std::vector<std::string>{line});

  // Once the blocker is gone a write works, and the next failure logs the line again.
  fs::remove_all(blocker);
  EXPECT_TRUE(fine());
  block();
  EXPECT_FALSE(fine());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{line, line}));
}

}  // namespace
}  // namespace quobe::tracker
