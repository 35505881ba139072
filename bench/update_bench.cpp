// The update check's look into the install tree's did-not-start file, which every check does:
// a file of a few lines as the updater writes it, and files that something else made large (one
// of 1 MiB of lines, one of 1 GiB, sparse, as a damaged disk or another program may leave it).
// Time and memory must not grow with the file: only its start is read.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/update_package.hpp"

namespace tracker = quobe::tracker;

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
  for (auto _ : state) {
    const std::size_t before = static_cast<std::size_t>(mallinfo2().uordblks);
    const auto read = tracker::versions_that_did_not_start(root.path());
    peak = std::max(peak, static_cast<std::size_t>(mallinfo2().uordblks) - before);
    versions = read.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["file_MB"] = static_cast<double>(state.range(0)) / 1e6;
  state.counters["versions"] = static_cast<double>(versions);
  state.counters["heap_KB"] = static_cast<double>(peak) / 1e3;
}

}  // namespace

BENCHMARK(DidNotStartRead)->Arg(64)->Arg(1 << 20)->Arg(std::int64_t{1} << 30)->Unit(benchmark::kMicrosecond);
