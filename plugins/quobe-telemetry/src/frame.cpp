// Frame clocks, pause and refuel detection.
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

// Adds the time since the clock's last timestamp. A timestamp below the baseline means the game
// restarted its timers, flagged or not; counting it as a wrap-around of the 64-bit clock would
// add centuries.
void advance(RunningClock& clock, std::uint64_t timestamp, bool restarted) {
  if (!clock.has_baseline) {
    clock.baseline = timestamp;
    clock.has_baseline = true;
  }
  if (restarted || timestamp < clock.baseline) {
    clock.baseline = 0;
  }
  clock.total += timestamp - clock.baseline;
  clock.baseline = timestamp;
}

constexpr unsigned frames_between_checks = 10;
constexpr unsigned steady_checks_to_stop = 5;

// A refuel shows as fuel rising; it is complete at the first frame with the engine running, and
// its amount is the fuel added since the frame before the rise began.
void detect_refuel(tel::TelemetryBlock& block, RefuelState& refuel) {
  const float fuel = block.truck_f.fuel;
  bool complete_now = refuel.refuelling;
  if (fuel > refuel.fuel_last && refuel.fuel_last > 0.0F) {
    if (!refuel.refuelling) {
      refuel.fuel_start = refuel.fuel_last;
    }
    block.special_b.refuelling = 1;
    refuel.steady_checks = 0;
    refuel.refuelling = true;
    complete_now = true;
  } else if (fuel < refuel.fuel_last) {
    refuel.steady_checks = 0;
    block.special_b.refuelling = 0;
  }

  if (complete_now && block.truck_b.engineEnabled == 1) {
    block.gameplay_f.refuelAmount = fuel - refuel.fuel_start;
    refuel.refuelling = false;
    publish_byte(block.special_b.refuelCompleted, 1);
  }

  if (refuel.frame_count > frames_between_checks) {
    if (fuel == refuel.fuel_last) {
      if (++refuel.steady_checks >= steady_checks_to_stop) {
        block.special_b.refuelling = 0;
        refuel.steady_checks = 0;
      }
    } else {
      refuel.steady_checks = 0;
    }
    refuel.frame_count = 1;
  } else {
    ++refuel.frame_count;
  }
  refuel.fuel_last = fuel;
}

}  // namespace

void reset_paused_clock() {
  PluginState& s = state();
  s.paused_clock.total = 0;
  s.paused_clock.has_baseline = false;
}

void on_frame_start(sdk::Event /*event*/, const void* info, void* /*context*/) {
  if (info == nullptr) {
    return;
  }
  const auto& frame = *static_cast<const sdk::FrameStartInfo*>(info);
  PluginState& s = state();
  const bool restarted = (frame.flags & sdk::frame_flag_timer_restart) != 0;
  advance(s.render_clock, frame.render_time, restarted);
  advance(s.simulation_clock, frame.simulation_time, restarted);
  advance(s.paused_clock, frame.paused_simulation_time, restarted);
  if (s.block == nullptr) {
    return;
  }
  tel::TelemetryBlock& block = *s.block;
  block.pausedSimulationTime = s.paused_clock.total;
  block.simulationTime = s.simulation_clock.total;
  block.renderTime = s.render_clock.total;
  block.truck_b.cruiseControlActive = block.truck_f.cruiseControl > 0.0F ? 1 : 0;
  detect_refuel(block, s.refuel);
}

void on_pause_change(sdk::Event event, const void* /*info*/, void* /*context*/) {
  PluginState& s = state();
  if (s.block == nullptr) {
    return;
  }
  if (event == sdk::event::paused) {
    publish_byte(s.block->paused, 1);
  } else if (event == sdk::event::started) {
    publish_byte(s.block->paused, 0);
  }
}

}  // namespace quobe::plugin
