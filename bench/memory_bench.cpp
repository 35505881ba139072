// Peak memory of saving and loading queue.json, counted by this program's own operator new, so
// the figures are exact and do not depend on what the allocator keeps for later.
//
//   queue_MB: what the queue itself holds in memory (its jobs, texts and route points).
//   peak_MB: the most memory in use at any moment of the operation, the queue included (for a
//     load, the queue being built; for a save, the queue being written).
//   peak_per_queue: peak_MB / queue_MB, the figure that must stay under 2.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/log.hpp"
#include "sample_jobs.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Each block carries its size in front of it, so a release knows how much it gives back.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + header));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block + header;
}

void counted_release(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - header;
  live_bytes.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

void* counted_or_throw(std::size_t size) {
  if (void* p = counted_allocation(size)) return p;
  throw std::bad_alloc();
}

// Live bytes now, and the peak from now on.
std::size_t start_peak() {
  const std::size_t now = live_bytes.load();
  peak_bytes.store(now);
  return now;
}

}  // namespace

void* operator new(std::size_t size) { return counted_or_throw(size); }
void* operator new[](std::size_t size) { return counted_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_allocation(size);
}
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_release(p); }

namespace {

void report(benchmark::State& state, std::size_t queue, std::size_t peak) {
  state.counters["queue_MB"] = static_cast<double>(queue) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_queue"] = static_cast<double>(peak) / static_cast<double>(queue);
}

void SavePeak(benchmark::State& state) {
  quobe::test::TempFolder folder;
  (void)quobe::bench::finished_job(0);  // the recorded drives the jobs share are no part of it
  const std::size_t before = live_bytes.load();
  const auto jobs = quobe::bench::queue_of(state.range(0));
  const std::size_t queue = live_bytes.load() - before;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = start_peak();
    auto saved = quobe::tracker::save_queue(folder.path(), jobs);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
    peak = std::max(peak, queue + peak_bytes.load() - base);
  }
  report(state, queue, peak);
}

void LoadPeak(benchmark::State& state) {
  quobe::test::TempFolder folder;
  {
    const auto jobs = quobe::bench::queue_of(state.range(0));
    if (!quobe::tracker::save_queue(folder.path(), jobs)) state.SkipWithError("not saved");
  }
  quobe::tracker::Log log(folder.path());
  const auto now = std::chrono::system_clock::now();
  std::size_t queue = 0;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = start_peak();
    auto loaded = quobe::tracker::load_queue(folder.path(), log, now);
    queue = live_bytes.load() - base;
    peak = std::max(peak, peak_bytes.load() - base);
    if (loaded.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("not loaded");
    }
  }
  report(state, queue, peak);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("jobs")->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(SavePeak)->Apply(sizes);
BENCHMARK(LoadPeak)->Apply(sizes);

}  // namespace
