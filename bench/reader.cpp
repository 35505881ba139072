// The tracker reads the shared block four times a second for as long as it runs: what one read
// costs (open the object, copy the layout, check it, close it), and the process scan that the
// multiplayer check does at most every 10 seconds.
#include <quobe/telemetry/reader.hpp>
#include <quobe/testing/game_host.hpp>

#include <benchmark/benchmark.h>

#include <string>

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
  namespace testing = quobe::testing;
  testing::GameHost host;
  if (!host.loaded() || host.init(testing::game("eut2", 1, 18)) != testing::sdk::result::ok) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  host.resume();
  host.start_job();
  host.drive({.speed_ms = 22.5F, .odometer_km = 1000.5F, .fuel_l = 300.0F});
  ReaderOptions options;
  options.mapping_name = host.mapping_name();
  read_repeatedly(state, std::move(options));
}
BENCHMARK(BM_ReadRunningGame)->Unit(benchmark::kMicrosecond);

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

}  // namespace
