// The tracker reads the shared block four times a second while a game runs: what one read costs
// (the object kept open: check it, copy the layout), what a read that finds no block costs (done
// once each time the tracker starts waiting for a game), and the multiplayer check, done at most
// every 10 seconds: the whole process list, or only the game's own process once it is known.
#include <quobe/telemetry/reader.hpp>
#include <quobe/test/game_host.hpp>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <quobe/test/temp_folder.hpp>

#include <unistd.h>

namespace {

using namespace quobe::telemetry;

void read_repeatedly(benchmark::State& state, ReaderOptions options) {
  options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
  TelemetryReader reader(std::move(options));
  for (auto _ : state) {
    TelemetrySnapshot s = reader.read();
    benchmark::DoNotOptimize(s);
  }
}

// The block as the real plug-in leaves it in a running game with a job.
void BM_ReadRunningGame(benchmark::State& state) {
  quobe::test::GameHost host;
  if (!host.loaded() || host.init(quobe::test::game("eut2", 1, 18)) != quobe::test::sdk::result::ok) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  host.resume();
  host.start_job();
  host.drive({.speed_ms = 22.5F, .odometer_km = 1000.5F, .fuel_l = 300.0F});
  ReaderOptions options;
  options.mapping_name = host.mapping_name();
  // Opened, checked and closed at every read, as the reader used to.
  if (state.range(0) == 0) options.copy_block = quobe::platform::read_shared_memory;
  read_repeatedly(state, std::move(options));
}
BENCHMARK(BM_ReadRunningGame)->ArgName("kept_open")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReadWithoutGame(benchmark::State& state) {
  ReaderOptions options;
  options.mapping_name = "/quobe-reader-bench-absent-" + std::to_string(::getpid());
  read_repeatedly(state, std::move(options));
}
BENCHMARK(BM_ReadWithoutGame)->Unit(benchmark::kMicrosecond);

void BM_DetectMultiplayer(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(detect_multiplayer(Game::ets2));
  }
}
BENCHMARK(BM_DetectMultiplayer)->Unit(benchmark::kMicrosecond);

// A made-up /proc of a desktop: `others` processes and the game (pid 4000) with a few hundred
// mapped files, the multiplayer mod among them.
class FakeProc {
 public:
  explicit FakeProc(int others) {
    for (int pid = 1; pid <= others; ++pid) {
      add(pid, pid % 3 == 0 ? "kworker/u16:2" : "bash", "/usr/lib/libc.so.6\n");
    }
    std::string maps;
    for (int i = 0; i < 400; ++i) {
      maps += "7f0000000000-7f0000001000 r-xp 00000000 08:01 4242   /g/lib" + std::to_string(i) + ".so\n";
    }
    maps += "7f0000000000-7f0000001000 r-xp 00000000 08:01 4242   /g/core_ets2mp.dll\n";
    add(4000, "eurotrucks2", maps);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  void add(int pid, const std::string& comm, const std::string& maps) {
    const auto dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir);
    quobe::test::write_file(dir / "comm", comm + "\n");
    quobe::test::write_file(dir / "maps", maps);
  }
  quobe::test::TempFolder temp_;
  std::filesystem::path root_ = temp_ / "proc";
};

void BM_DetectMultiplayerOnADesktop(benchmark::State& state) {
  const FakeProc proc(400);
  const bool own_process = state.range(0) != 0;
  std::vector<int> known;
  for (auto _ : state) {
    if (!own_process) known.clear();
    if (detect_multiplayer(Game::ets2, known, proc.root()) != MultiplayerCheck::Multiplayer) {
      state.SkipWithError("the mod was not seen");
    }
  }
}
BENCHMARK(BM_DetectMultiplayerOnADesktop)->ArgName("own_process")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
