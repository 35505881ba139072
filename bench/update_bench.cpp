// The update check's look into the install tree's did-not-start file, which every check does:
// a file of a few lines as the updater writes it, and files that something else made large (one
// of 1 MiB of lines, one of 1 GiB, sparse, as a damaged disk or another program may leave it).
// Time and memory must not grow with the file: only its start is read.
//
// Memory is the heap's peak during one read, above what was in use before it: every operator new
// and delete of the program is counted here, so the buffer that the read frees before it returns
// counts too (the heap after the read would show only the result).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/update_package.hpp"

namespace tracker = quobe::tracker;

namespace {

std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

void* counted(std::size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = heap_in_use.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                          malloc_usable_size(block);
  std::size_t peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

void uncounted(void* block) noexcept {
  if (block == nullptr) return;
  heap_in_use.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) { return counted(bytes); }
void* operator new[](std::size_t bytes) { return counted(bytes); }
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }

namespace {

// A did-not-start file of `bytes` bytes: versions, one a line, then zero bytes up to the size.
void lay_out(const std::filesystem::path& root, std::int64_t bytes) {
  std::string lines;
  for (int minor = 0; lines.size() + 8 < static_cast<std::size_t>(std::min<std::int64_t>(bytes, 1 << 20)); ++minor) {
    lines += "0." + std::to_string(minor) + ".0\n";
  }
  std::ofstream(root / "did-not-start", std::ios::binary) << lines;
  std::filesystem::resize_file(root / "did-not-start", static_cast<std::uintmax_t>(bytes));
}

void DidNotStartRead(benchmark::State& state) {
  quobe::test::TempFolder root;
  lay_out(root.path(), state.range(0));
  std::size_t versions = 0;
  std::size_t peak = 0;
  std::size_t result = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use.load();
    heap_peak = before;
    {
      const auto read = tracker::versions_that_did_not_start(root.path());
      result = heap_in_use.load() - before;
      versions = read.size();
      benchmark::DoNotOptimize(read);
    }
    peak = std::max(peak, heap_peak.load() - before);
  }
  state.counters["file_MB"] = static_cast<double>(state.range(0)) / 1e6;
  state.counters["versions"] = static_cast<double>(versions);
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1e3;
  state.counters["result_KB"] = static_cast<double>(result) / 1e3;
}

}  // namespace

BENCHMARK(DidNotStartRead)->Arg(64)->Arg(1 << 20)->Arg(std::int64_t{1} << 30)->Unit(benchmark::kMicrosecond);
