#pragma once
// A telemetry block written by the test itself, in a real shared-memory object of its own name, and
// a reader of it whose clock and multiplayer check the test drives.

#include <quobe/telemetry/reader.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quobe::telemetry::test {

// A shared-memory object under a name no other test uses, mapped read-write.
class SharedBlock {
 public:
  explicit SharedBlock(std::size_t size = mapping_size) {
    static std::atomic<unsigned> counter{0};
    name_ = "/quobe-reader-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    create(size);
  }
  ~SharedBlock() { remove(); }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  const std::string& name() const { return name_; }
  // The block, while the object is at least as large as the layout.
  TelemetryBlock& block() { return *view_; }

  void remove() {
    if (view_ != nullptr) {
      ::munmap(view_, size_);
      view_ = nullptr;
    }
    ::shm_unlink(name_.c_str());
  }

  // A new object of `size` zero bytes in place of the old one.
  void recreate(std::size_t size) {
    remove();
    create(size);
  }

 private:
  void create(std::size_t size) {
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << name_;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    size_ = size;
    if (size >= layout_size) {
      void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_NE(view, MAP_FAILED);
      // As the plug-in does: every page is in place from the start.
      std::memset(view, 0, size);
      view_ = static_cast<TelemetryBlock*>(view);
    }
    ::close(fd);
  }

  std::string name_;
  std::size_t size_ = 0;
  TelemetryBlock* view_ = nullptr;
};

template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// What a freshly started plug-in writes, with the game unpaused.
inline void make_running(TelemetryBlock& b, std::uint32_t game = game_ets2) {
  b.sdkActive = 1;
  b.paused = 0;
  b.scs_values.telemetry_plugin_revision = PLUGIN_REVID;
  b.scs_values.game = game;
  b.quobe.revision = QUOBE_ZONE_REVISION;
  b.quobe.deliveredPassengerSatisfaction = no_result;
  b.quobe.deliveredVehicleDamage = no_result;
}

// A cargo job from Berlin to Hamburg as the plug-in shows it.
inline void put_job(TelemetryBlock& b) {
  b.special_b.onJob = 1;
  b.quobe.jobKind = job_kind_cargo;
  put_text(b.config_s.citySrc, "Berlin");
  put_text(b.config_s.cityDst, "Hamburg");
  put_text(b.config_s.compSrc, "Posped");
  put_text(b.config_s.compDst, "Tradeaux");
  put_text(b.config_s.cargo, "Apples");
  b.config_f.cargoMass = 12000.0F;
  b.config_ui.plannedDistanceKm = 290;
  b.config_ull.jobIncome = 4200;
}

inline JobInfo berlin_job() {
  return JobInfo{"Berlin", "Hamburg", "Posped", "Tradeaux", "Apples", 12000.0, 290.0, 4200,
                 JobKind::cargo, std::nullopt};
}

// What the plug-in does at a delivered event: results first, then the job cleared, then the
// toggles.
inline void deliver(TelemetryBlock& b, std::int64_t revenue, float distance_km, float damage) {
  b.quobe.deliveredPassengerSatisfaction = no_result;
  b.quobe.deliveredVehicleDamage = no_result;
  b.gameplay_ll.jobDeliveredRevenue = revenue;
  b.gameplay_f.jobDeliveredDistanceKm = distance_km;
  b.gameplay_f.jobDeliveredCargoDamage = damage;
  std::memset(&b.config_s, 0, sizeof b.config_s);
  b.special_b.onJob = 0;
  b.quobe.jobKind = job_kind_none;
  b.special_b.jobDelivered ^= 1;
  b.special_b.jobFinished ^= 1;
}

// Answers what the test sets and counts the calls.
struct FakeMultiplayer {
  MultiplayerCheck answer = MultiplayerCheck::Singleplayer;
  int calls = 0;
};

// A reader of a SharedBlock on a manual clock.
struct ReaderHarness {
  explicit ReaderHarness(ReaderOptions options = {}) {
    options.mapping_name = shared.name();
    options.clock = clock;
    options.multiplayer_check = [fake = multiplayer](Game) {
      ++fake->calls;
      return fake->answer;
    };
    reader = std::make_unique<TelemetryReader>(std::move(options));
  }

  TelemetryBlock& block() { return shared.block(); }
  TelemetrySnapshot read() { return reader->read(); }

  SharedBlock shared;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  std::shared_ptr<FakeMultiplayer> multiplayer = std::make_shared<FakeMultiplayer>();
  std::unique_ptr<TelemetryReader> reader;
};

}  // namespace quobe::telemetry::test
