// Entry points, version gates and channel registration.
#include <map>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// One init case: the game id and version handed to the plug-in, the number of channels it must
// register, and whether it registers the gameplay event.
struct GateCase {
  const char* game_id;
  std::uint32_t major;
  std::uint32_t minor;
  std::size_t channels;
  bool gameplay_event;
};

// Names each instance after the game and version, such as "eut2_1_14", so a failing gate is easy
// to find in the test output.
void PrintTo(const GateCase& c, std::ostream* out) { *out << c.game_id << "_" << c.major << "_" << c.minor; }

class VersionGates : public PluginTest, public ::testing::WithParamInterface<GateCase> {};

// Starts the plug-in as the case's game and version, then checks the registered channel count and
// the events. The first four events appear in every case; only the gameplay event depends on the
// gate.
TEST_P(VersionGates, RegistersTheChannelsOfTheGameVersion) {
  const GateCase& c = GetParam();
  start(game(c.game_id, c.major, c.minor));

  EXPECT_EQ(host.channels().size(), c.channels);
  EXPECT_TRUE(host.has_event(sdk::event::frame_start));
  EXPECT_TRUE(host.has_event(sdk::event::paused));
  EXPECT_TRUE(host.has_event(sdk::event::started));
  EXPECT_TRUE(host.has_event(sdk::event::configuration));
  EXPECT_EQ(host.has_event(sdk::event::gameplay), c.gameplay_event);
  // The case ties the trailer slots to the gameplay event: 10 when it is registered, 0 when it is
  // not.
  EXPECT_EQ(block().config_ui.trailerSlots, c.gameplay_event ? 10U : 0U);

  // What each gate adds, by a channel that only it registers.
  const bool single_trailer = c.channels == 276;
  // The counts rise 276, 1396, 1402, 1413 from gate to gate, so ">= 1396" means the
  // numbered-trailer gate or any later one. For example, eut2 1.17 gives 1402: numbered trailers
  // and the lift axle indicator are present, but the multiplayer offset is not.
  const bool numbered = c.channels >= 1396;
  EXPECT_EQ(host.channel("trailer.connected") != nullptr, single_trailer);
  EXPECT_EQ(host.channel("trailer.0.connected") != nullptr, numbered);
  // Index 13 on trailer 9 is the last wheel of the last numbered trailer, so this checks the far
  // corner of the trailer tables.
  EXPECT_EQ(host.channel("trailer.9.wheel.lift.offset", 13) != nullptr, numbered);
  EXPECT_EQ(host.channel("job.cargo.damage") != nullptr, numbered);
  EXPECT_EQ(host.channel("truck.trailer.lift_axle.indicator") != nullptr, c.channels >= 1402);
  EXPECT_EQ(host.channel("multiplayer.time.offset") != nullptr, c.channels == 1413);
  EXPECT_EQ(host.channel("trailer.9.wear.body") != nullptr, c.channels == 1413);
}

// The cases sit on both sides of each boundary: eut2 1.13/1.14, 1.16/1.17 and 1.17/1.18, and ats
// 1.0/1.1, 1.3/1.4 and 1.4/1.5. The "unknown" game gets the smallest set, 185 channels.
INSTANTIATE_TEST_SUITE_P(
    Games, VersionGates,
    ::testing::Values(GateCase{"unknown", 1, 18, 185, false}, GateCase{"eut2", 1, 13, 276, false},
                      GateCase{"eut2", 2, 0, 276, false},  // only the minor part counts
                      GateCase{"ats", 1, 0, 276, false}, GateCase{"eut2", 1, 14, 1396, true},
                      GateCase{"eut2", 1, 16, 1396, true}, GateCase{"ats", 1, 1, 1396, true},
                      GateCase{"ats", 1, 3, 1396, true}, GateCase{"eut2", 1, 17, 1402, true},
                      GateCase{"ats", 1, 4, 1402, true}, GateCase{"eut2", 1, 18, 1413, true},
                      GateCase{"eut2", 1, 40, 1413, true}, GateCase{"ats", 1, 5, 1413, true}));

using Registration = PluginTest;

// The address of each channel's field, as an offset into the block. The plug-in maps the block
// at its own address; "game.time" at offset 64 gives its base.
std::map<std::pair<std::string, std::uint32_t>, std::ptrdiff_t> offsets_of(const GameHost& host) {
  // Each registration's context points at its field in the plug-in's own mapping. Subtracting
  // game.time's known offset of 64 gives the block's base in that mapping. This needs game.time to
  // be registered.
  const auto* base = static_cast<const unsigned char*>(host.channel("game.time")->context) - 64;
  std::map<std::pair<std::string, std::uint32_t>, std::ptrdiff_t> offsets;
  for (const ChannelRegistration& r : host.channels()) {
    offsets[{r.name, r.index}] = static_cast<const unsigned char*>(r.context) - base;
  }
  return offsets;
}

// The number of bytes a field of each value type takes. Any type not listed counts as 4 bytes.
std::size_t value_width(sdk::ValueType type) {
  switch (type) {
    case sdk::value_type::boolean:
      return 1;
    case sdk::value_type::fvector:
      return 12;
    case sdk::value_type::fplacement:
      return 24;
    case sdk::value_type::dplacement:
      return 48;
    default:
      return 4;
  }
}

// Checks three things for every registration: it was registered with the no_value flag, its index
// is in range, and its bytes lie inside the layout without touching another channel's bytes.
TEST_F(Registration, EveryChannelHasItsOwnFieldInsideTheLayout) {
  start();
  const auto offsets = offsets_of(host);
  ASSERT_EQ(offsets.size(), host.channels().size()) << "a channel was registered twice";

  // Holds, for each byte of the layout, the index of the channel that owns it. -1 means the byte
  // is still free.
  std::vector<int> owner(tel::layout_size, -1);
  for (std::size_t i = 0; i < host.channels().size(); ++i) {
    const ChannelRegistration& r = host.channels()[i];
    EXPECT_EQ(r.flags, sdk::channel_flags::no_value) << r.name;
    EXPECT_TRUE(r.index == sdk::no_index || r.index < tel::written_wheels) << r.name << " " << r.index;
    const std::ptrdiff_t offset = offsets.at({r.name, r.index});
    const std::size_t width = value_width(r.type);
    ASSERT_GE(offset, 0) << r.name;
    ASSERT_LE(static_cast<std::size_t>(offset) + width, tel::layout_size) << r.name;
    for (std::size_t b = 0; b < width; ++b) {
      const int previous = owner[static_cast<std::size_t>(offset) + b];
      // For example, a 4-byte field at 948 and another field starting at 950 would both claim byte
      // 950. The second one fails here, naming the first.
      ASSERT_EQ(previous, -1) << r.name << "[" << r.index << "] overlaps " << host.channels()[previous].name;
      owner[static_cast<std::size_t>(offset) + b] = static_cast<int>(i);
    }
  }
}

// A sample of channels of every type and zone, with the offsets of the block's tables.
struct ChannelCase {
  const char* name;
  std::uint32_t index;
  sdk::ValueType type;
  // The expected first byte of the channel's field, counted from the start of the block.
  std::size_t offset;
};

// Prints the index only for indexed channels, for example "truck.wheel.on_ground[13]".
void PrintTo(const ChannelCase& c, std::ostream* out) {
  *out << c.name;
  if (c.index != sdk::no_index) {
    *out << "[" << c.index << "]";
  }
}

class ChannelTargets : public PluginTest, public ::testing::WithParamInterface<ChannelCase> {};

// Pushes a value through the channel and compares the block before and after. The first changed
// byte must be the channel's offset, and the last must fall within the type's width. This only
// holds if the first byte written differs from what was stored there before.
TEST_P(ChannelTargets, ValueLandsAtItsOffset) {
  const ChannelCase& c = GetParam();
  start();
  const ChannelRegistration* r = host.channel(c.name, c.index);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, c.type);

  const auto before = image();
  sdk::Value value = raw_value(c.type, 0x3C);
  // A boolean channel gets true rather than a raw pattern.
  if (c.type == sdk::value_type::boolean) {
    value = bool_value(true);
  }
  ASSERT_TRUE(host.set_channel(c.name, value, c.index));
  const auto changed = changed_offsets(before, image());
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.front(), c.offset);
  EXPECT_LT(changed.back(), c.offset + value_width(c.type));
}

// Trailer records start at 6000 and are 1560 bytes apart. Per-wheel arrays step 4 bytes for
// numbers and 1 byte for booleans. For example, trailer.3.wheel.lift[5] is at 6000 + 4680 + 424 +
// 20 = 11124, and truck.wheel.on_ground[13] is at 1603.
INSTANTIATE_TEST_SUITE_P(
    Sample, ChannelTargets,
    ::testing::Values(ChannelCase{"game.time", sdk::no_index, sdk::value_type::u32, 64},
                      ChannelCase{"truck.speed", sdk::no_index, sdk::value_type::f32, 948},
                      ChannelCase{"truck.fuel.amount", sdk::no_index, sdk::value_type::f32, 1000},
                      ChannelCase{"truck.odometer", sdk::no_index, sdk::value_type::f32, 1056},
                      ChannelCase{"truck.engine.gear", sdk::no_index, sdk::value_type::s32, 504},
                      ChannelCase{"rest.stop", sdk::no_index, sdk::value_type::s32, 500},
                      ChannelCase{"local.scale", sdk::no_index, sdk::value_type::f32, 700},
                      ChannelCase{"multiplayer.time.offset", sdk::no_index, sdk::value_type::s32, 32},
                      ChannelCase{"job.cargo.damage", sdk::no_index, sdk::value_type::f32, 1468},
                      ChannelCase{"truck.world.placement", sdk::no_index, sdk::value_type::dplacement, 2200},
                      ChannelCase{"truck.head.offset", sdk::no_index, sdk::value_type::fplacement, 2024},
                      ChannelCase{"truck.cabin.acceleration.angular", sdk::no_index, sdk::value_type::fvector, 1928},
                      ChannelCase{"truck.hshifter.select", 1, sdk::value_type::boolean, 1607},
                      ChannelCase{"truck.engine.enabled", sdk::no_index, sdk::value_type::boolean, 1576},
                      ChannelCase{"truck.hazard.warning", sdk::no_index, sdk::value_type::boolean, 1588},
                      ChannelCase{"truck.trailer.lift_axle.indicator", sdk::no_index, sdk::value_type::boolean, 1612},
                      ChannelCase{"truck.wheel.on_ground", 13, sdk::value_type::boolean, 1590 + 13},
                      ChannelCase{"truck.wheel.substance", 2, sdk::value_type::u32, 120 + 2 * 4},
                      ChannelCase{"truck.wheel.lift.offset", 13, sdk::value_type::f32, 1392 + 13 * 4},
                      ChannelCase{"truck.light.aux.roof", sdk::no_index, sdk::value_type::u32, 116},
                      ChannelCase{"trailer.0.connected", sdk::no_index, sdk::value_type::boolean, 6000 + 80},
                      ChannelCase{"trailer.3.wheel.lift", 5, sdk::value_type::f32, 6000 + 3 * 1560 + 424 + 5 * 4},
                      ChannelCase{"trailer.9.world.placement", sdk::no_index, sdk::value_type::dplacement,
                                  6000 + 9 * 1560 + 872},
                      ChannelCase{"trailer.9.wear.body", sdk::no_index, sdk::value_type::f32, 6000 + 9 * 1560 + 164},
                      ChannelCase{"trailer.4.wheel.substance", 7, sdk::value_type::u32, 6000 + 4 * 1560 + 84 + 7 * 4}));

// ats 1.0 is a single-trailer game. Its unnumbered trailer channels write into trailers[0], and
// every byte they change stays before trailers[1].
TEST_F(Registration, SingleTrailerChannelsGoToTheFirstRecord) {
  start(game("ats", 1, 0));
  const auto before = image();
  ASSERT_TRUE(host.set_channel("trailer.wear.chassis", f32_value(0.25F)));
  ASSERT_TRUE(host.set_channel("trailer.wheel.rotation", f32_value(1.5F), 13));
  EXPECT_EQ(block().trailers[0].wearChassis, 0.25F);
  EXPECT_EQ(block().trailers[0].wheelRotation[13], 1.5F);
  for (const std::size_t offset : changed_offsets(before, image())) {
    EXPECT_GE(offset, offsetof(tel::TelemetryBlock, trailers[0]));
    EXPECT_LT(offset, offsetof(tel::TelemetryBlock, trailers[1]));
  }
  // Trailer wheel lift is only registered from the numbered-trailer gate on, so the single-trailer
  // set does not have it.
  EXPECT_EQ(host.channel("trailer.wheel.lift", 0), nullptr);
}

// Every wheel channel's index stays below written_wheels. Index 13 is still registered, so the
// limit lets through the fourteenth wheel.
TEST_F(Registration, NoWheelBeyondThirteenIsRegistered) {
  start();
  for (const ChannelRegistration& r : host.channels()) {
    if (r.name.find(".wheel.") != std::string::npos) {
      EXPECT_LT(r.index, tel::written_wheels) << r.name;
    }
  }
  EXPECT_NE(host.channel("truck.wheel.steering", 13), nullptr);
}

// Each refused version must leave nothing behind: no mapping, no block, no channels, no events and
// no log lines.
TEST_F(Registration, UnsupportedApiVersionsAreRefusedWithoutSideEffects) {
  for (const sdk::Version version : {sdk::make_version(1, 2), sdk::make_version(2, 0), sdk::make_version(0, 0)}) {
    SCOPED_TRACE(version);
    InitOptions options;
    options.game_id = "unknown";  // would log, if it got that far
    options.api_version = version;
    EXPECT_EQ(host.init(options), sdk::result::unsupported);
    EXPECT_FALSE(host.mapping_exists());
    EXPECT_FALSE(host.has_block());
    EXPECT_TRUE(host.channels().empty());
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(host.log().empty());
  }
}

// Shuts down between the versions, so each init starts from a host with nothing registered.
TEST_F(Registration, BothApiVersionsAreAccepted) {
  for (const sdk::Version version : {sdk::api_1_00, sdk::api_1_01}) {
    InitOptions options;
    options.api_version = version;
    EXPECT_EQ(host.init(options), sdk::result::ok);
    host.shutdown();
  }
}

class FailedEventRegistration : public PluginTest, public ::testing::WithParamInterface<sdk::Event> {};

// Makes registering the given event fail. Init then reports a generic error, and the block already
// exists but reads inactive, with no channel registered.
TEST_P(FailedEventRegistration, FailsWithoutLookingLive) {
  InitOptions options;
  options.failing_event = GetParam();
  EXPECT_EQ(host.init(options), sdk::result::generic_error);

  ASSERT_TRUE(host.has_block());
  EXPECT_EQ(block().sdkActive, 0);
  EXPECT_TRUE(host.channels().empty());
  // The configuration and gameplay events were registered before the failure was acted on.
  EXPECT_TRUE(host.has_event(sdk::event::configuration));
  // The plug-in registers these two events before the three parameterised ones.
  EXPECT_TRUE(host.has_event(sdk::event::gameplay));

  // A plug-in unloaded after a failed init removes its block.
  host.unload();
  // The mapping's name is gone once the plug-in is unloaded.
  EXPECT_FALSE(host.mapping_exists());
}

// The three events whose registration can fail after configuration and gameplay were registered.
INSTANTIATE_TEST_SUITE_P(Events, FailedEventRegistration,
                         ::testing::Values(sdk::event::frame_start, sdk::event::paused, sdk::event::started));

// A failed frame_start registration stops the sequence: neither paused nor started is registered
// after it.
TEST_F(Registration, FailedFrameRegistrationSkipsThePauseEvents) {
  InitOptions options;
  options.failing_event = sdk::event::frame_start;
  EXPECT_EQ(host.init(options), sdk::result::generic_error);
  EXPECT_FALSE(host.has_event(sdk::event::paused));
  EXPECT_FALSE(host.has_event(sdk::event::started));
}

// An unrecognised game id still initialises. It logs exactly one error line and marks the block's
// game as unknown.
TEST_F(Registration, UnknownGameIsLoggedAsAnError) {
  start(game("farming", 1, 0));
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].type, sdk::log_type::error);
  EXPECT_EQ(host.log()[0].text, "Unknown Game SDK will not work correctly");
  EXPECT_EQ(block().scs_values.game, tel::game_unknown);
}

// Without a log callback, the unknown-game error has nowhere to go, yet init succeeds and the
// block reads active.
TEST_F(Registration, InitWithoutALogCallbackStillWorks) {
  InitOptions options = game("farming", 1, 0);
  options.with_log = false;
  start(options);
  EXPECT_TRUE(host.log().empty());
  EXPECT_EQ(block().sdkActive, 1);
}

TEST_F(Registration, MissingInitParametersAreRefused) {
  // No game does this, but a crash here would take the game down with the plug-in.
  EXPECT_EQ(host.call_init(sdk::api_1_01, nullptr), sdk::result::generic_error);
  // Value-initialised parameters with only the game id set; every other member is zero or null.
  sdk::InitParams params{};
  params.game_id = "eut2";
  EXPECT_EQ(host.call_init(sdk::api_1_01, &params), sdk::result::generic_error);
  EXPECT_FALSE(host.mapping_exists());
}

}  // namespace
}  // namespace quobe::plugin::tests
