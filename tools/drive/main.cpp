// quobe-drive: a scripted delivery played through the real plug-in (loaded as the game loads it)
// into the shared block, on a real-time clock, so that the tracker can be watched without a game:
// the job starts, the truck drives its route with speed, odometer, fuel and position, gets a fine,
// takes a ferry, refuels and delivers (or cancels). The process names itself after the game's
// executable, because the tracker only reads a block while the game runs.
//
//   build/asan/tools/drive/quobe-drive --speedup 20 &
//   build/asan/tools/headless/quobe-headless
//
// Each event is followed by a second of standing still in real time, so that the tracker (four
// reads a second, a job confirmed by two) sees every step whatever the speed-up.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quobe/telemetry/block.hpp"
#include "quobe/test/game_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quobe::test::GameHost;

volatile sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

struct Options {
  std::string game = "ets2";
  double speedup = 10.0;
  double km = 12.0;
  bool cancel = false;
  std::string shm = quobe::telemetry::default_mapping_name;
};

constexpr double cruise_ms = 22.0;         // about 80 km/h
constexpr double fuel_per_km_l = 0.35;
constexpr double tank_l = 600.0;
constexpr auto frame_period = std::chrono::milliseconds(50);
constexpr auto event_hold = std::chrono::milliseconds(1000);

struct Point {
  double x = 0;
  double z = 0;
};

// The truck as the game shows it; every frame hands it to the plug-in.
class Drive {
 public:
  Drive(GameHost& host, const Options& options) : host_(host), speedup_(options.speedup) {
    host_.frame_step_us = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(frame_period).count() * speedup_);
  }

  bool stopped() const { return interrupted != 0; }

  void say(const std::string& what) const {
    std::printf("%8.1f km  %s\n", state_.odometer_km - start_odometer_, what.c_str());
    std::fflush(stdout);
  }

  void park(Point at, double odometer_km, double fuel_l) {
    position_ = at;
    state_.odometer_km = static_cast<float>(odometer_km);
    start_odometer_ = odometer_km;
    fuel_ = fuel_l;
    state_.fuel_l = static_cast<float>(fuel_l);
    state_.speed_ms = 0;
    frame();
  }

  // Frames with the truck standing, for `real` seconds of real time.
  void hold(std::chrono::milliseconds real) {
    state_.speed_ms = 0;
    const auto end = Clock::now() + real;
    while (!stopped() && Clock::now() < end) frame();
  }

  // Drives in a straight line to `to` at cruising speed, in game time sped up.
  void drive_to(Point to) {
    const double frame_s = std::chrono::duration<double>(frame_period).count() * speedup_;
    for (;;) {
      if (stopped()) return;
      const double dx = to.x - position_.x;
      const double dz = to.z - position_.z;
      const double left = std::hypot(dx, dz);
      const double step = std::min(left, cruise_ms * frame_s);
      if (left <= 0) break;
      position_.x += dx / left * step;
      position_.z += dz / left * step;
      odometer_ += step / 1000.0;
      fuel_ = std::max(fuel_ - step / 1000.0 * fuel_per_km_l, 0.0);
      state_.speed_ms = static_cast<float>(cruise_ms);
      state_.odometer_km = static_cast<float>(start_odometer_ + odometer_);
      state_.fuel_l = static_cast<float>(fuel_);
      frame();
    }
    state_.speed_ms = 0;
  }

  // A ferry or a train carries the truck without the odometer moving.
  void carry_to(Point to) {
    position_ = to;
    frame();
  }

  void refuel() {
    fuel_ = tank_l;
    state_.fuel_l = static_cast<float>(fuel_);
    frame();
  }

  Point position() const { return position_; }

 private:
  void frame() {
    state_.x = position_.x;
    state_.z = position_.z;
    host_.drive(state_);
    next_frame_ += frame_period;
    const auto now = Clock::now();
    if (next_frame_ < now) next_frame_ = now;  // late: go on from now, do not rush to catch up
    std::this_thread::sleep_until(next_frame_);
  }

  GameHost& host_;
  double speedup_;
  quobe::test::DriveState state_{};
  Point position_{};
  double start_odometer_ = 0;
  double odometer_ = 0;  // driven since the start
  double fuel_ = 0;
  Clock::time_point next_frame_ = Clock::now();
};

int usage(std::FILE* out) {
  std::fputs(
      "usage: quobe-drive [--game ets2|ats] [--speedup F] [--km K] [--cancel] [--shm NAME]\n"
      "Plays a delivery of K km (default 12) into the shared block NAME (default\n"
      "/QuobeTelemetry) at F times real time (default 10): a job start, a fine, a ferry,\n"
      "a refuel, then the delivery, or a cancellation with --cancel.\n"
      "Run the tracker beside it with QUOBE_TELEMETRY_SHM=NAME when NAME is not the default.\n",
      out);
  return out == stdout ? 0 : 2;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--cancel") {
      options.cancel = true;
    } else if (arg == "--game" && has_value) {
      options.game = argv[++i];
      if (options.game != "ets2" && options.game != "ats") return false;
    } else if (arg == "--speedup" && has_value) {
      options.speedup = std::atof(argv[++i]);
      if (!(options.speedup >= 0.1 && options.speedup <= 10000)) return false;
    } else if (arg == "--km" && has_value) {
      options.km = std::atof(argv[++i]);
      if (!(options.km >= 0.1 && options.km <= 5000)) return false;
    } else if (arg == "--shm" && has_value) {
      options.shm = argv[++i];
      if (!quobe::telemetry::is_valid_mapping_name(options.shm.c_str())) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    return usage(stdout);
  }
  if (!parse(argc, argv, options)) return usage(stderr);

  const bool ats = options.game == "ats";
  const char* game_id = ats ? "ats" : "eut2";
  if (!quobe::test::name_process_as_game(game_id)) {
    std::fprintf(stderr, "quobe-drive: couldn't take the game's process name\n");
    return 1;
  }
  ::signal(SIGINT, on_signal);
  ::signal(SIGTERM, on_signal);

  GameHost host(quobe::test::plugin_path(), options.shm);
  if (!host.loaded()) {
    std::fprintf(stderr, "quobe-drive: %s\n", host.load_error().c_str());
    return 1;
  }
  quobe::test::InitOptions init = ats ? quobe::test::game("ats", 1, 5)
                                         : quobe::test::game("eut2", 1, 18);
  init.game_name = ats ? "American Truck Simulator" : "Euro Truck Simulator 2";
  if (host.init(init) != 0) {
    std::fprintf(stderr, "quobe-drive: the plug-in did not start\n");
    return 1;
  }
  std::printf("Playing %s into %s\n", init.game_name.c_str(), options.shm.c_str());
  host.resume();

  quobe::test::JobSpec job;
  if (ats) {
    job.source_city_id = "sacramento";
    job.source_city = "Sacramento";
    job.destination_city_id = "reno";
    job.destination_city = "Reno";
    job.source_company = "Walbert";
    job.destination_company = "Bushnell Farms";
  }
  job.planned_distance_km = static_cast<std::uint32_t>(std::ceil(options.km));

  // Three legs: east, north to the ferry, and on from the far shore.
  const double m = options.km * 1000.0;
  const Point start{-5000.0, 12000.0};
  const Point turn{start.x + 0.4 * m, start.z};
  const Point port{turn.x, turn.z - 0.3 * m};
  const Point far_shore{port.x, port.z - 8000.0};
  const Point end{far_shore.x + 0.3 * m, far_shore.z};

  Drive drive(host, options);
  drive.park(start, 182345.0, 420.0);
  drive.hold(std::chrono::milliseconds(2000));
  host.start_job(job);
  drive.say("job started: " + job.source_city + " to " + job.destination_city);
  drive.hold(std::chrono::milliseconds(2000));

  drive.drive_to({start.x + 0.2 * m, start.z});
  host.fine(250, "speeding");
  drive.say("fined 250 for speeding");
  drive.hold(event_hold);
  drive.drive_to(turn);
  drive.drive_to(port);
  host.use_ferry(ats ? "Oakland" : "Calais", ats ? "Portland" : "Dover", 480);
  drive.carry_to(far_shore);
  drive.say("took the ferry");
  drive.hold(event_hold);
  drive.drive_to({far_shore.x + 0.1 * m, far_shore.z});
  drive.refuel();
  drive.say("refuelled");
  drive.hold(event_hold);
  drive.drive_to(end);
  drive.hold(event_hold);

  if (!drive.stopped()) {
    if (options.cancel) {
      host.cancel(1500);
      drive.say("job cancelled");
    } else {
      quobe::test::DeliverySpec delivery;
      delivery.revenue = 4960;
      delivery.distance_km = static_cast<float>(options.km);
      host.deliver(delivery);
      drive.say("job delivered");
    }
    drive.hold(std::chrono::milliseconds(3000));
  }
  host.shutdown();
  std::puts(drive.stopped() ? "Stopped" : "Done");
  return 0;
}
