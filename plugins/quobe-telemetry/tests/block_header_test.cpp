// The block as the plug-in leaves it at init and at shutdown, byte for byte, and the log line
// limit.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// Kept as raw bits so write_at<std::uint32_t> can place the float in the expected image at 21620
// and 21624 exactly as the plug-in stores it.
constexpr std::uint32_t minus_one = 0xBF800000;  // -1.0F

// One game's expected header. game_id, major and minor go to init. game, known_major, known_minor
// and trailer_slots are the values expected at 52, 56, 60 and 92. In the rows below, trailer_slots
// is 10 only where the reported version equals the known one. Older eut2 1.13 and ats 3.0 with a
// higher major both get 0, and an unrecognised id gets 0 in every derived field.
struct HeaderCase {
  const char* game_id;
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t game;
  std::uint32_t known_major;
  std::uint32_t known_minor;
  std::uint32_t trailer_slots;
};

// gtest calls this to print a failing case's parameter, so a failure reads eut2_1_13 rather than a
// byte dump of the struct.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.game_id << "_" << c.major << "_" << c.minor; }

// The whole mapping as initialisation leaves it for that game.
std::vector<unsigned char> fresh_block(const HeaderCase& c) {
  // Starting from zero over the whole mapping means any byte the plug-in writes besides those
  // listed here shows up as a differing offset.
  std::vector<unsigned char> expected(tel::mapping_size, 0);
  write_at<std::uint8_t>(expected, 0, 1);   // sdkActive
  write_at<std::uint8_t>(expected, 4, 1);   // paused until the first started event
  write_at<std::uint32_t>(expected, 40, 12);
  write_at<std::uint32_t>(expected, 44, c.major);
  write_at<std::uint32_t>(expected, 48, c.minor);
  write_at<std::uint32_t>(expected, 52, c.game);
  write_at<std::uint32_t>(expected, 56, c.known_major);
  write_at<std::uint32_t>(expected, 60, c.known_minor);
  write_at<std::uint32_t>(expected, 92, c.trailer_slots);
  // These words do not depend on the case: the same 1 and the two -1.0F floats are expected for
  // every game.
  write_at<std::uint32_t>(expected, 21600, 1);
  write_at<std::uint32_t>(expected, 21620, minus_one);
  write_at<std::uint32_t>(expected, 21624, minus_one);
  // Past the layout: the process that initialised the block, for games that share it.
  write_at<std::uint32_t>(expected, tel::layout_size, static_cast<std::uint32_t>(::getpid()));
  return expected;
}

// Adds the HeaderCase parameter to the PluginTest fixture, which owns the simulated game host.
class FreshBlock : public PluginTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(FreshBlock, IsZeroButForTheHeader) {
  const HeaderCase& c = GetParam();
  start(game(c.game_id, c.major, c.minor));
  // An empty list of differing offsets means the mapping equals the expected image byte for byte.
  EXPECT_EQ(changed_offsets(fresh_block(c), image()), std::vector<std::size_t>{});
}

INSTANTIATE_TEST_SUITE_P(Games, FreshBlock,
                         ::testing::Values(HeaderCase{"eut2", 1, 18, 1, 1, 18, 10}, HeaderCase{"ats", 1, 5, 2, 1, 5, 10},
                                           HeaderCase{"eut2", 1, 13, 1, 1, 18, 0},
                                           HeaderCase{"ats", 3, 0, 2, 1, 5, 0},
                                           HeaderCase{"something", 1, 20, 0, 0, 0, 0}));

using Lifecycle = PluginTest;

TEST_F(Lifecycle, ShutdownClearsTheLiveMarkersAndKeepsTheRest) {
  start();
  host.set_channel("game.time", u32_value(5000));
  host.set_channel("local.scale", f32_value(19.0F));
  host.set_channel("truck.speed", f32_value(22.5F));
  host.start_job();
  host.frame();
  host.frame();
  // Snapshot after a job, channel values and two frames, so the comparison can tell which bytes
  // shutdown touches.
  const auto before = image();
  // The word at 16 must be non-zero by now; otherwise clearing it at shutdown would prove nothing.
  ASSERT_NE(read_at<std::uint64_t>(before, 16), 0U);

  host.shutdown();
  const auto after = image();

  // Starts from the live image and zeroes only what shutdown is expected to clear: bytes 0 to 31
  // except the paused byte, bytes 40 to 63, the game time at 64 and the local scale at 700.
  std::vector<unsigned char> expected = before;
  for (std::size_t offset = 0; offset < 32; ++offset) {
    if (offset != 4) {  // paused keeps its value
      expected[offset] = 0;
    }
  }
  for (std::size_t offset = 40; offset < 64; ++offset) {
    expected[offset] = 0;  // scs_values
  }
  write_at<std::uint32_t>(expected, 64, 0);    // game time
  write_at<float>(expected, 700, 0.0F);        // local scale
  // Everything else survives, as the truck speed at 948 and the job byte at 4300 show, even though
  // the mapping's name is gone and image() still reads the bytes.
  EXPECT_EQ(changed_offsets(expected, after), std::vector<std::size_t>{});
  EXPECT_EQ(after[4], 1);  // still paused, as it was
  EXPECT_EQ(read_at<float>(after, 948), 22.5F);
  EXPECT_EQ(after[4300], 1);  // the job as it was
  EXPECT_FALSE(host.mapping_exists());
}

TEST_F(Lifecycle, UnloadWithoutShutdownDoesWhatShutdownDoes) {
  start();
  // Unloading the module without a shutdown call must still clear the live markers and remove the
  // mapping, and leave the plug-in no longer resident.
  host.unload();
  EXPECT_EQ(block().sdkActive, 0);
  EXPECT_EQ(block().scs_values.telemetry_plugin_revision, 0U);
  EXPECT_FALSE(host.mapping_exists());
  EXPECT_FALSE(GameHost::resident(plugin_path()));
}

TEST_F(Lifecycle, ANewInitStartsAFreshBlock) {
  start();
  host.start_job();
  host.shutdown();
  // A second init for another game after shutdown writes that game's header and drops the earlier
  // job.
  start(game("ats", 1, 5));
  EXPECT_EQ(block().sdkActive, 1);
  EXPECT_EQ(block().scs_values.game, tel::game_ats);
  EXPECT_EQ(block().special_b.onJob, 0);
}

TEST_F(Lifecycle, InitWithoutShutdownReplacesTheBlock) {
  start();
  host.start_job();
  // Init twice in a row, with no shutdown between, still resets the job and marks the SDK active.
  start();
  EXPECT_EQ(block().special_b.onJob, 0);
  EXPECT_EQ(block().sdkActive, 1);
}

// The test keeps the first init's registrations and a reader's mapping across a second init. It
// checks that both still point at the same memory, which the second init rewrote in place.
TEST_F(Lifecycle, InitWithoutShutdownKeepsTheGamesCallbacksWritingIntoTheLiveBlock) {
  start();
  host.start_job();
  // The game keeps what the plug-in registered, and a reader keeps the block it opened.
  const std::vector<ChannelRegistration> kept = host.channels();
  const Reader reader(host.mapping_name());
  ASSERT_TRUE(reader.opened());
  const tel::TelemetryBlock& seen = reader.block();

  start(game("ats", 1, 5));
  // Before any callback runs, the reused block already matches a fresh ats block exactly, the old
  // job included.
  EXPECT_EQ(changed_offsets(fresh_block({"ats", 1, 5, 2, 1, 5, 10}), image()), std::vector<std::size_t>{});

  for (const ChannelRegistration& r : kept) {
    if (r.name == "truck.speed" || r.name == "trailer.9.wheel.lift.offset") {
      const sdk::Value value = f32_value(31.25F);
      // Each kept callback is invoked with the context and index stored at registration. The
      // trailer channel lands in wheelLiftOffset[13] of trailer 9.
      r.callback(r.name.c_str(), r.index, &value, r.context);
    }
  }
  EXPECT_EQ(block().truck_f.speed, 31.25F);
  EXPECT_EQ(block().trailers[9].wheelLiftOffset[13], 31.25F);
  // The reader opened before the second init sees both the new callback values and the new header,
  // so no second mapping was created.
  EXPECT_EQ(seen.truck_f.speed, 31.25F);
  EXPECT_EQ(seen.scs_values.game, tel::game_ats);
  EXPECT_EQ(seen.special_b.onJob, 0);  // the block started afresh
}

TEST_F(Lifecycle, ABlockLeftBehindIsTakenOverAndZeroed) {
  // What a game that died without unloading the plug-in leaves: a short object full of bytes.
  const int fd = ::shm_open(host.mapping_name().c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  // 1000 bytes of 0x5A, far shorter than mapping_size, stand for the leftover object.
  const std::vector<unsigned char> junk(1000, 0x5A);
  ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  ::close(fd);

  start();
  const auto bytes = image();
  // Init resizes the leftover object to the full mapping.
  ASSERT_EQ(bytes.size(), tel::mapping_size);
  // Offsets 100 and 999 lie inside the old junk and must read zero, so the takeover clears the
  // contents rather than keeping them.
  EXPECT_EQ(bytes[100], 0);
  EXPECT_EQ(bytes[999], 0);
  EXPECT_EQ(block().scs_values.telemetry_plugin_revision, tel::PLUGIN_REVID);
  host.shutdown();
  EXPECT_FALSE(host.mapping_exists());
}

class MappingNames : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// mapping_name_from accepts nullptr. The rows show that a usable name starts with a slash, has at
// least one more character and contains no second slash; anything else yields the default name.
TEST_P(MappingNames, FallBackToTheDefaultUnlessUsable) {
  const auto& [value, expected] = GetParam();
  EXPECT_STREQ(tel::mapping_name_from(value), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MappingNames,
    ::testing::Values(std::pair<const char*, const char*>{nullptr, "/QuobeTelemetry"},
                      std::pair<const char*, const char*>{"", "/QuobeTelemetry"},
                      std::pair<const char*, const char*>{"/", "/QuobeTelemetry"},
                      std::pair<const char*, const char*>{"NoSlash", "/QuobeTelemetry"},
                      std::pair<const char*, const char*>{"/a/b", "/QuobeTelemetry"},
                      std::pair<const char*, const char*>{"/quobe-test-1", "/quobe-test-1"}));

TEST(MappingNameLength, LongestUsableNameIs255Bytes) {
  // The slash plus 254 characters is 255 bytes and is accepted. One more character, 256 bytes,
  // falls back to the default.
  std::string name = "/" + std::string(254, 'q');
  EXPECT_STREQ(tel::mapping_name_from(name.c_str()), name.c_str());
  name += 'q';
  EXPECT_STREQ(tel::mapping_name_from(name.c_str()), "/QuobeTelemetry");
}

using LogLines = PluginTest;

TEST_F(LogLines, AreCutAt999Characters) {
  start();
  // The prefix is 45 characters, so an id of 954 fills a line of exactly 999 and an id of 955
  // overflows it by one.
  const std::string prefix = "Something went wrong with this configuration ";
  // Lengths chosen around the limit: well under (10), exactly at (954), one over (955) and far
  // over (5000).
  for (const std::size_t id_length : {std::size_t{10}, 999 - prefix.size(), 999 - prefix.size() + 1, std::size_t{5000}}) {
    SCOPED_TRACE(id_length);
    host.clear_log();
    const std::string id(id_length, 'x');
    // An unknown configuration id logs one warning built from the prefix and the id.
    host.configure(id, {});
    ASSERT_EQ(host.log().size(), 1U);
    // substr(0, 999) leaves short lines whole and cuts longer ones to 999 characters.
    const std::string expected = (prefix + id).substr(0, 999);
    EXPECT_EQ(host.log()[0].text, expected);
    EXPECT_EQ(host.log()[0].type, sdk::log_type::warning);
  }
}

}  // namespace
}  // namespace quobe::plugin::tests
