// Keeping the upload queue: queue.json saved (pretty form, flushed to the disk and renamed into
// place), loaded at start, the queue written into a string and streamed through the writer's
// buffer (no file) in the pretty and the compact form, and read from a string in memory,
// with 10, 100 and 1000 finished 1000 km jobs (up to about 350 MB pretty: the size a queue reaches
// after a long time offline). The cost per byte must not grow with the size of the queue.
// Draining the queue (an upload run that has every job accepted) writes bytes in proportion to
// the queue's size.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_file_writer.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/log.hpp"
#include "sample_jobs.hpp"

namespace json = quobe::json;
namespace telemetry = quobe::telemetry;
namespace tracker = quobe::tracker;

namespace {

const std::vector<telemetry::JobUpload>& queue(std::int64_t jobs) {
  static std::vector<telemetry::JobUpload> all = quobe::bench::queue_of(1000);
  static std::vector<telemetry::JobUpload> sized;
  if (sized.size() != static_cast<std::size_t>(jobs)) {
    sized.assign(all.begin(), all.begin() + jobs);
  }
  return sized;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void QueueSave(benchmark::State& state) {
  const auto& jobs = queue(state.range(0));
  quobe::test::TempFolder folder;
  for (auto _ : state) {
    auto saved = tracker::save_queue(folder.path(), jobs);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
  report(state, std::filesystem::file_size(folder / "queue.json"));
}

void QueueLoad(benchmark::State& state) {
  const auto& jobs = queue(state.range(0));
  quobe::test::TempFolder folder;
  if (!tracker::save_queue(folder.path(), jobs)) state.SkipWithError("the queue was not saved");
  tracker::Log log(folder.path());
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    auto loaded = tracker::load_queue(folder.path(), log, now);
    if (loaded.size() != jobs.size()) state.SkipWithError("the queue did not load");
    benchmark::DoNotOptimize(loaded.data());
  }
  report(state, std::filesystem::file_size(folder / "queue.json"));
}

// The same load into memory the process already holds: the C library keeps what the last load
// freed instead of handing it back to the system. A load at start gets fresh memory, whose first
// touch costs little on a machine of its own but up to a third of a large load on a virtual
// machine; this shows what the load itself costs. Registered last, as the setting stays.
void QueueLoadIntoMemoryAtHand(benchmark::State& state) {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  QueueLoad(state);
}

// The text of the whole queue in memory, as a request body or a test would build it.
void QueueWrite(benchmark::State& state, json::Form form) {
  const auto& jobs = queue(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    json::append(out, jobs, form);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report(state, bytes);
}

// What the save writes, without the file: the writer streaming through its buffer.
class CountingSink final : public json::ByteSink {
 public:
  void write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    size += bytes.size();
  }
  std::size_t size = 0;
};

void QueueStream(benchmark::State& state, json::Form form) {
  const auto& jobs = queue(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    json::write(sink, jobs, form);
    bytes = sink.size;
  }
  report(state, bytes);
}

void QueueRead(benchmark::State& state) {
  const auto& jobs = queue(state.range(0));
  const std::string text = json::serialize(jobs, json::Form::pretty);
  for (auto _ : state) {
    auto back = tracker::read_queue(text);
    if (!back || back->size() != jobs.size()) state.SkipWithError("the queue did not read back");
    benchmark::DoNotOptimize(back);
  }
  report(state, text.size());
}

// An upload run that has every job of a queue read at start accepted, as fast as the server
// answers: each answer is kept in answered.txt (flushed to the disk) and the job leaves the queue,
// with the writer's passes run at once (the disk keeps up). `written_x_queue` is the bytes all the
// saves of queue.json wrote, over its size at the start. With `each_answer`, every answer is saved
// at once, as the run used to.
void QueueDrain(benchmark::State& state, bool each_answer) {
  const auto& jobs = queue(state.range(0));
  quobe::test::TempFolder folder;
  const auto log = std::make_shared<tracker::Log>(folder.path());
  const std::filesystem::path file = folder / "queue.json";
  std::uintmax_t start_size = 0;
  std::uintmax_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!tracker::save_queue(folder.path(), jobs)) state.SkipWithError("the queue was not saved");
    start_size = std::filesystem::file_size(file);
    std::vector<tracker::QueuedJob> left = tracker::share_jobs(jobs);
    auto writer = std::make_shared<tracker::JobFileWriter>(folder.path(), log);
    // A save puts a new file in place: one that is not the file linked before the pass was
    // written by it, whole.
    const std::filesystem::path seen = folder / "queue.seen";
    writer->start(
        [&](std::function<void()> pass) {
          std::filesystem::remove(seen);
          std::filesystem::create_hard_link(file, seen);
          pass();
          if (!std::filesystem::equivalent(file, seen)) written += std::filesystem::file_size(file);
        },
        {});
    writer->take_up(left, {}, {});
    state.ResumeTiming();
    while (!left.empty()) {
      const std::string id = left.front()->client_job_id;
      const bool kept = !each_answer && writer->keep_answer(id);
      left.erase(left.begin());
      writer->job_answered(id, left.size(), kept);
    }
    writer->run_ended();
    state.PauseTiming();
    if (std::filesystem::file_size(file) != 2) state.SkipWithError("queue.json was not emptied");
    if (std::filesystem::exists(folder / "answered.txt")) state.SkipWithError("answered.txt was left");
    writer.reset();
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(start_size) / 1e6;
  state.counters["written_x_queue"] =
      static_cast<double>(written) / static_cast<double>(state.iterations()) / static_cast<double>(start_size);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("jobs")->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

// What waits for the disk (the flushes above all) is timed by the wall clock, and its throughput
// counted by it too: the process's CPU time leaves the waits out.
void disk_sizes(benchmark::internal::Benchmark* b) {
  sizes(b);
  b->UseRealTime();
}

BENCHMARK(QueueSave)->Apply(disk_sizes);
BENCHMARK(QueueLoad)->Apply(disk_sizes);
BENCHMARK_CAPTURE(QueueWrite, pretty, json::Form::pretty)->Apply(sizes);
BENCHMARK_CAPTURE(QueueWrite, compact, json::Form::compact)->Apply(sizes);
BENCHMARK_CAPTURE(QueueStream, pretty, json::Form::pretty)->Apply(sizes);
BENCHMARK_CAPTURE(QueueStream, compact, json::Form::compact)->Apply(sizes);
BENCHMARK(QueueRead)->Apply(sizes);

BENCHMARK_CAPTURE(QueueDrain, batched, false)->Apply(disk_sizes)->Iterations(1);
// The same the old way, only as far as it runs in reasonable time (1000 jobs would write 170 GB).
BENCHMARK_CAPTURE(QueueDrain, each_answer, true)
    ->ArgName("jobs")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// What a finished job costs the Tracker's lock: the append to the queue and the hand-over to the
// writer of the job files, whose pass runs on the blocking pool and is left out here (every pass
// is dropped unrun). The job is shared, not copied, so the cost does not grow with the queue.
// QueueSave above is what the lock used to be held for, and copying the queue after it.
void HandOverFinishedJob(benchmark::State& state) {
  const auto jobs = static_cast<std::size_t>(state.range(0));
  const tracker::QueuedJob sample = std::make_shared<const telemetry::JobUpload>(quobe::bench::finished_job(0));
  const std::vector<tracker::QueuedJob> start(jobs, sample);
  quobe::test::TempFolder folder;
  const auto log = std::make_shared<tracker::Log>(folder.path());
  const tracker::QueuedJob finished = std::make_shared<const telemetry::JobUpload>(quobe::bench::finished_job(1));
  // Every so many hand-overs the queue and the writer start again, so that neither grows far
  // beyond the size measured.
  constexpr std::size_t round = 1000;
  std::vector<tracker::QueuedJob> queue;
  std::shared_ptr<tracker::JobFileWriter> writer;
  std::size_t in_round = round;
  for (auto _ : state) {
    if (in_round == round) {
      state.PauseTiming();
      writer.reset();
      queue = start;
      queue.reserve(jobs + round);
      writer = std::make_shared<tracker::JobFileWriter>(folder.path(), log);
      writer->start([](std::function<void()>) {}, {});
      writer->take_up(queue, {}, {});
      in_round = 0;
      state.ResumeTiming();
    }
    queue.push_back(finished);
    writer->job_finished(finished);
    ++in_round;
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(HandOverFinishedJob)
    ->ArgName("jobs")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::o1)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(QueueLoadIntoMemoryAtHand)->Apply(disk_sizes);

}  // namespace
