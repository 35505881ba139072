// The tracker reads the shared block four times a second for as long as it runs: what one read
// costs (open the object, copy the layout, check it, close it), and the process scan that the
// multiplayer check does at most every 10 seconds.
#include <quobe/telemetry/reader.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace quobe::telemetry;

// A block as a running game with a job leaves it, in a shared-memory object of its own.
class RunningBlock {
 public:
  RunningBlock() : name_("/quobe-reader-bench-" + std::to_string(::getpid())) {
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, kMappingSize) != 0) {
      return;
    }
    void* view = ::mmap(nullptr, kMappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
      return;
    }
    auto& b = *static_cast<TelemetryBlock*>(view);
    b.sdkActive = 1;
    b.scs_values.telemetry_plugin_revision = PLUGIN_REVID;
    b.scs_values.game = kGameEts2;
    b.quobe.revision = QUOBE_ZONE_REVISION;
    b.special_b.onJob = 1;
    b.quobe.jobKind = kJobKindCargo;
    std::strcpy(b.config_s.citySrc, "Berlin");
    std::strcpy(b.config_s.cityDst, "Hamburg");
    std::strcpy(b.config_s.compSrc, "Posped");
    std::strcpy(b.config_s.compDst, "Tradeaux");
    std::strcpy(b.config_s.cargo, "Apples");
    b.truck_f.speed = 22.5F;
    ::munmap(view, kMappingSize);
    ok_ = true;
  }
  ~RunningBlock() { ::shm_unlink(name_.c_str()); }

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool ok_ = false;
};

void read_repeatedly(benchmark::State& state, ReaderOptions options) {
  options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
  TelemetryReader reader(std::move(options));
  for (auto _ : state) {
    TelemetrySnapshot s = reader.read();
    benchmark::DoNotOptimize(s);
  }
}

void BM_ReadRunningGame(benchmark::State& state) {
  RunningBlock block;
  if (!block.ok()) {
    state.SkipWithError("no shared-memory object");
    return;
  }
  ReaderOptions options;
  options.mapping_name = block.name();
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
