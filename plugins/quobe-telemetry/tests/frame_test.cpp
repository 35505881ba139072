// Frame clocks, pause, cruise control and refuel detection.
#include <cmath>
#include <limits>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// Every test in this file starts from a started plug-in with a mapped block and no frame sent yet;
// the Refuel fixture inherits this through Frames.
class Frames : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    start();
  }

  // Sends one frame start carrying the three host timestamps; the second field is always 0 here,
  // and restart sets only the timer-restart flag so that a test can tell a flagged restart from an
  // unflagged drop.
  void frame_at(std::uint64_t render, std::uint64_t simulation, std::uint64_t paused, bool restart = false) {
    host.frame(sdk::FrameStartInfo{restart ? sdk::frame_flag_timer_restart : 0U, 0, render, simulation, paused});
  }

  // These read the block's three clocks, which the tests expect to count from each clock's
  // baseline rather than to mirror the host's timestamps.
  std::uint64_t render() const { return block().renderTime; }
  std::uint64_t simulation() const { return block().simulationTime; }
  std::uint64_t paused_simulation() const { return block().pausedSimulationTime; }
};

// The first frame sets each clock's baseline and reads 0, so the second frame gives 1'016'000 −
// 1'000'000 = 16'000 render, 2'010'000 − 2'000'000 = 10'000 simulation and 3'020'000 − 3'000'000 =
// 20'000 paused.
TEST_F(Frames, ClocksCountFromTheFirstFrame) {
  frame_at(1'000'000, 2'000'000, 3'000'000);
  EXPECT_EQ(render(), 0U);
  EXPECT_EQ(simulation(), 0U);
  EXPECT_EQ(paused_simulation(), 0U);
  frame_at(1'016'000, 2'010'000, 3'020'000);
  EXPECT_EQ(render(), 16'000U);
  EXPECT_EQ(simulation(), 10'000U);
  EXPECT_EQ(paused_simulation(), 20'000U);
}

// The clocks reach 100'000 by the second frame, and the flagged restart counts its own timestamp
// from zero on top: 100'000 + 5'000 = 105'000, then 100'000 + 15'000 = 115'000.
TEST_F(Frames, ClocksCountOnThroughTimerRestarts) {
  frame_at(1'000'000, 1'000'000, 1'000'000);
  frame_at(1'100'000, 1'100'000, 1'100'000);
  frame_at(5'000, 5'000, 5'000, /*restart=*/true);
  EXPECT_EQ(render(), 105'000U);
  EXPECT_EQ(simulation(), 105'000U);
  frame_at(15'000, 15'000, 15'000);
  EXPECT_EQ(render(), 115'000U);
}

// Only the render clock drops, from 1'100'000 to 7'000, and it is handled as a restart: 100'000 +
// 7'000 = 107'000, while simulation goes on normally to 1'200'000 − 1'000'000 = 200'000. Read as
// an unsigned wrap-around, the drop would give a value near 2^64 instead.
TEST_F(Frames, ATimestampBelowItsBaselineIsARestartNotAWrapAround) {
  frame_at(1'000'000, 1'000'000, 1'000'000);
  frame_at(1'100'000, 1'100'000, 1'100'000);
  frame_at(7'000, 1'200'000, 1'200'000);  // only the render clock went back, unflagged
  EXPECT_EQ(render(), 107'000U);
  EXPECT_EQ(simulation(), 200'000U);
}

// Render and simulation keep their baseline of 1'000'000 across shutdown and start, so 2'000'000
// reads 1'000'000. The paused clock takes 9'000'000 as the new init's first frame and reads 0.
TEST_F(Frames, ThePausedClockStartsAgainWithEachInitTheOthersLiveWithTheLibrary) {
  frame_at(1'000'000, 1'000'000, 1'000'000);
  frame_at(1'500'000, 1'500'000, 1'500'000);
  host.shutdown();
  start();
  EXPECT_EQ(simulation(), 0U);  // cleared at shutdown, written again at the next frame
  frame_at(2'000'000, 2'000'000, 9'000'000);
  EXPECT_EQ(render(), 1'000'000U);
  EXPECT_EQ(simulation(), 1'000'000U);
  EXPECT_EQ(paused_simulation(), 0U);
}

// The block reports paused from start until the host first resumes, and it then follows each
// resume and pause.
TEST_F(Frames, PauseAndStartAreMirrored) {
  EXPECT_EQ(block().paused, 1);  // until the game first starts
  host.resume();
  EXPECT_EQ(block().paused, 0);
  host.pause();
  EXPECT_EQ(block().paused, 1);
}

// Only a speed strictly above zero counts as active: zero, a negative speed and NaN all read 0.
// The streamed speed names the failing case.
TEST_F(Frames, CruiseControlIsActiveAboveZero) {
  for (const auto& [speed, active] : {std::pair{0.0F, 0}, std::pair{22.2F, 1}, std::pair{-1.0F, 0},
                                      std::pair{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    host.set_channel("truck.cruise_control", f32_value(speed));
    host.frame();
    EXPECT_EQ(block().truck_b.cruiseControlActive, active) << speed;
  }
}

// ---- refuel ----------------------------------------------------------------------------------

class Refuel : public Frames {
 protected:
  // Sets only the fuel level and engine state of a drive step, leaving every other DriveState
  // field at its default.
  void fuel(float litres, bool engine_on) {
    DriveState state;
    state.fuel_l = litres;
    state.engine_on = engine_on;
    host.drive(state);
  }
};

// Five engine-on frames at 100 litres set the level the rise is measured from. While the engine is
// off the rise only marks refuelling, and starting the engine completes it with 400 − 100 = 300
// litres.
TEST_F(Refuel, FuelRisingWithTheEngineOffCompletesWhenTheEngineStarts) {
  for (int i = 0; i < 5; ++i) {
    fuel(100.0F, true);
  }
  fuel(100.0F, false);
  for (float litres = 110.0F; litres <= 400.0F; litres += 10.0F) {
    fuel(litres, false);
    ASSERT_EQ(block().special_b.refuelling, 1) << litres;
    ASSERT_EQ(block().special_b.refuelCompleted, 0);
  }
  fuel(400.0F, true);
  EXPECT_EQ(block().gameplay_f.refuelAmount, 300.0F);
  EXPECT_EQ(block().special_b.refuelCompleted, 1);

  // Driving on uses fuel: the refuel is over and stays counted once.
  fuel(399.0F, true);
  // A drop of one litre ends refuelling, yet the completed amount and its toggle are left as they
  // were, so a refuel is reported once.
  EXPECT_EQ(block().special_b.refuelling, 0);
  EXPECT_EQ(block().gameplay_f.refuelAmount, 300.0F);
  EXPECT_EQ(block().special_b.refuelCompleted, 1);
}

// With the engine running, each 10-litre rise completes at once as a refuel of its own, so the
// amount is 10 every time rather than a running total.
TEST_F(Refuel, FuelRisingWithTheEngineRunningCompletesEveryFrame) {
  fuel(50.0F, true);
  for (float litres = 60.0F; litres <= 100.0F; litres += 10.0F) {
    fuel(litres, true);
    EXPECT_EQ(block().gameplay_f.refuelAmount, 10.0F) << litres;
  }
}

// The rise 100 → 210 completes as 110 when the engine starts. The next frame's rise to 220 is
// measured from 210, not from 100, so it reads 10.
TEST_F(Refuel, ARiseRightAfterACompletedRefuelCountsOnlyItsOwnFuel) {
  fuel(100.0F, true);
  fuel(150.0F, false);
  fuel(200.0F, false);
  fuel(210.0F, true);  // the engine starts while the pump still runs
  EXPECT_EQ(block().gameplay_f.refuelAmount, 110.0F);
  fuel(220.0F, true);
  EXPECT_EQ(block().gameplay_f.refuelAmount, 10.0F);
}

// With no earlier level to compare against, a first reading of 300 litres is neither refuelling
// nor a completed refuel.
TEST_F(Refuel, TheFirstFrameIsNeverARise) {
  fuel(300.0F, true);
  EXPECT_EQ(block().special_b.refuelling, 0);
  EXPECT_EQ(block().special_b.refuelCompleted, 0);
  EXPECT_EQ(block().gameplay_f.refuelAmount, 0.0F);
}

// The cap of 200 frames ends the loop if refuelling never clears, so a failure shows as a wrong
// count instead of a hang.
TEST_F(Refuel, RefuellingEndsAfterFiveSteadyChecks) {
  fuel(100.0F, false);
  fuel(150.0F, false);
  ASSERT_EQ(block().special_b.refuelling, 1);
  int frames = 0;
  while (block().special_b.refuelling == 1 && frames < 200) {
    fuel(150.0F, false);
    ++frames;
  }
  // Checks come every eleventh frame; five of them in a row must see steady fuel.
  EXPECT_GE(frames, 4 * 11);
  // The bounds 44 and 56 allow for where the first check falls in its 11-frame cycle. The engine
  // never starts, so refuelling ends without being completed.
  EXPECT_LE(frames, 5 * 11 + 1);
  EXPECT_EQ(block().special_b.refuelCompleted, 0);
}

// Any fall in fuel, even one litre, ends refuelling at once, without waiting for the steady
// checks.
TEST_F(Refuel, FallingFuelEndsRefuelling) {
  fuel(100.0F, false);
  fuel(150.0F, false);
  fuel(149.0F, false);
  EXPECT_EQ(block().special_b.refuelling, 0);
}

// A NaN reading breaks the chain of levels: 200 after NaN is not taken as a rise from 100 even
// with the engine on, and a NaN with the engine off starts no refuel.
TEST_F(Refuel, FuelThatIsNotANumberIsNoRefuel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  fuel(100.0F, true);
  fuel(nan, true);
  fuel(200.0F, true);
  fuel(nan, false);
  EXPECT_EQ(block().special_b.refuelCompleted, 0);
  EXPECT_EQ(block().special_b.refuelling, 0);
}

}  // namespace
}  // namespace quobe::plugin::tests
