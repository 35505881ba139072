// What the store callbacks do with the values the game pushes.
#include <cmath>
#include <limits>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

using Channels = PluginTest;

TEST_F(Channels, ABoolWithoutValueReadsFalseAndAFloatKeepsItsLastValue) {
  start();
  host.set_channel("truck.wipers", bool_value(true));
  host.set_channel("truck.speed", f32_value(13.5F));
  host.set_channel("truck.engine.gear", s32_value(-2));
  host.set_channel("truck.cabin.offset", fplacement_value(1, 2, 3, 4, 5, 6));
  ASSERT_EQ(block().truck_b.wipers, 1);

  // clear_channel sends each channel without a value, as the game does when a value becomes
  // unavailable.
  for (const char* name : {"truck.wipers", "truck.speed", "truck.engine.gear", "truck.cabin.offset"}) {
    ASSERT_TRUE(host.clear_channel(name));
  }
  // Only the bool reverts, to 0. The float, int and placement keep what they last received.
  EXPECT_EQ(block().truck_b.wipers, 0);
  EXPECT_EQ(block().truck_f.speed, 13.5F);
  EXPECT_EQ(block().truck_i.engineGear, -2);
  EXPECT_EQ(block().truck_fp.cabinOffset.roll, 6.0F);
}

TEST_F(Channels, ABoolStoresOneForAnyNonZeroByte) {
  start();
  sdk::Value value = bool_value(true);
  // A raw byte of 0x80 is non-zero but not 1; the stored value is normalised to 1.
  value.boolean = 0x80;
  host.set_channel("truck.light.beacon", value);
  EXPECT_EQ(block().truck_b.lightBeacon, 1);
}

TEST_F(Channels, TheWorldPlacementIsStoredAsSixDoubles) {
  start();
  const double x = 123456.789012345;
  const double z = -98765.4321;
  // The rotation parts arrive as floats and are widened to double in the block.
  host.set_channel("truck.world.placement", dplacement_value(x, 55.5, z, 0.25F, -0.125F, 0.1F));
  const tel::TruckDp& p = block().truck_dp;
  EXPECT_EQ(p.coordinateX, x);
  EXPECT_EQ(p.coordinateY, 55.5);
  EXPECT_EQ(p.coordinateZ, z);
  EXPECT_EQ(p.heading, 0.25);
  EXPECT_EQ(p.pitch, -0.125);
  // Compared with 0.1F widened, not with the double 0.1, because the float cannot hold 0.1
  // exactly.
  EXPECT_EQ(p.roll, static_cast<double>(0.1F));
}

TEST_F(Channels, VectorsAndPlacementsKeepTheirOrder) {
  start();
  host.set_channel("truck.local.velocity.linear", fvector_value(1.0F, 2.0F, 3.0F));
  // The trailer number comes from the channel name, so trailer.2 writes trailers[2].
  host.set_channel("trailer.2.acceleration.angular", fvector_value(-1.0F, -2.0F, -3.0F));
  host.set_channel("truck.head.offset", fplacement_value(1, 2, 3, 0.5F, 0.25F, 0.125F));
  EXPECT_EQ(block().truck_fv.localVelocityLinear.z, 3.0F);
  EXPECT_EQ(block().trailers[2].accelerationAngular.x, -1.0F);
  EXPECT_EQ(block().truck_fp.headOffset.heading, 0.5F);
  EXPECT_EQ(block().truck_fp.headOffset.roll, 0.125F);
}

// No value is checked or clamped: a NaN stays NaN, 0xFFFFFFFF stays as is and a negative offset
// keeps its sign.
TEST_F(Channels, ScalarsAreCopiedBitForBit) {
  start();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  host.set_channel("truck.fuel.amount", f32_value(nan));
  host.set_channel("game.time", u32_value(0xFFFFFFFFU));
  host.set_channel("multiplayer.time.offset", s32_value(-7200));
  EXPECT_TRUE(std::isnan(block().truck_f.fuel));
  EXPECT_EQ(block().config_ui.gameTime, 0xFFFFFFFFU);
  EXPECT_EQ(block().multiplayerTimeOffset, -7200);
}

TEST_F(Channels, WheelsFourteenAndFifteenStayZero) {
  start();
  // Only indices below written_wheels are sent. The block still has slots 14 and 15, which must
  // stay zero, while index 13 is the last one written.
  for (std::uint32_t wheel = 0; wheel < tel::written_wheels; ++wheel) {
    host.set_channel("truck.wheel.rotation", f32_value(1.0F), wheel);
    host.set_channel("truck.wheel.on_ground", bool_value(true), wheel);
  }
  EXPECT_EQ(block().truck_f.truckWheelRotation[13], 1.0F);
  EXPECT_EQ(block().truck_f.truckWheelRotation[14], 0.0F);
  EXPECT_EQ(block().truck_f.truckWheelRotation[15], 0.0F);
  EXPECT_EQ(block().truck_b.truckWheelOnGround[14], 0);
  EXPECT_EQ(block().truck_b.truckWheelOnGround[15], 0);
}

}  // namespace
}  // namespace quobe::plugin::tests
