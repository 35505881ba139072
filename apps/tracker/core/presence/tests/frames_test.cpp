/*
 * Checks the framing of IPC messages and the SET_ACTIVITY JSON built from an Activity. ipc_frame
 * puts a four-byte opcode and a four-byte payload length, both little-endian, before the payload.
 * read_ipc_header parses such a header back and refuses lengths above a cap. set_activity_payload
 * serialises an activity, or its absence, together with a pid and a nonce.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "quobe/tracker/presence.hpp"

namespace quobe::tracker {
namespace {

using namespace std::string_literals;

TEST(IpcFrames, OpcodeAndLengthComeLittleEndianBeforeThePayload) {
  // The handshake payload is 41 bytes long, so the length field reads 29 00 00 00, and the
  // handshake opcode encodes as zero.
  EXPECT_EQ(ipc_frame(IpcOpcode::handshake, handshake_payload("1130291024117821450")),
            "\x00\x00\x00\x00\x29\x00\x00\x00"s R"({"client_id":"1130291024117821450","v":1})");
  EXPECT_EQ(ipc_frame(IpcOpcode::close, "{}"), "\x02\x00\x00\x00\x02\x00\x00\x00{}"s);

  // A length of 0x10203 shows the byte order: after the command opcode 1, the length field reads
  // 03 02 01 00, lowest byte first.
  const std::string big(0x10203, 'x');
  EXPECT_EQ(ipc_frame(IpcOpcode::command, big).substr(0, 8), "\x01\x00\x00\x00\x03\x02\x01\x00"s);
}

// One header parse case, where expected holds the decoded opcode and length, or nothing when the
// bytes must be refused.
struct HeaderCase {
  std::string name;
  std::string bytes;
  std::optional<IpcHeader> expected;  // none: refused
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class IpcHeaders : public ::testing::TestWithParam<HeaderCase> {};

// Whether a header came back must match first, and the fields are compared only for accepted
// headers, since dereferencing an empty result would be undefined.
TEST_P(IpcHeaders, RefuseWhatNoClientWouldSend) {
  const auto& c = GetParam();
  auto header = read_ipc_header(c.bytes);
  ASSERT_EQ(header.has_value(), c.expected.has_value());
  if (c.expected) {
    EXPECT_EQ(header->opcode, c.expected->opcode);
    EXPECT_EQ(header->length, c.expected->length);
  }
}

// The cap is inclusive: a length of 65536 (00 00 01 00) is accepted, while 65537 and the largest
// 32-bit length are refused. Seven bytes are too few for a header and also give nothing.
INSTANTIATE_TEST_SUITE_P(
    Frames, IpcHeaders,
    ::testing::Values(
        HeaderCase{"Ready", "\x01\x00\x00\x00\xd2\x00\x00\x00"s, IpcHeader{1, 210}},
        HeaderCase{"AtTheCap", "\x01\x00\x00\x00\x00\x00\x01\x00"s, IpcHeader{1, 65536}},
        HeaderCase{"OneAboveTheCap", "\x01\x00\x00\x00\x01\x00\x01\x00"s, std::nullopt},
        HeaderCase{"FourGigabytes", "\x01\x00\x00\x00\xff\xff\xff\xff"s, std::nullopt},
        HeaderCase{"Short", "\x01\x00\x00\x00\x02\x00\x00"s, std::nullopt}),
    [](const auto& test) { return test.param.name; });

// Builds the same Berlin to Paris activity for each payload test, with two buttons, a start time
// in milliseconds and an optional logo. The icon URL is always the last field.
Activity berlin_paris(std::optional<std::string> logo) {
  return Activity{{"Berlin → Paris", "412 km of 1 250 km · TruckersMP", "Berlin|Paris|1250"},
                  {{"Quobe profile", "https://quobe.test/driver/d-42"},
                   {"Get Quobe", "https://quobe.test/download"}},
                  1767225600000,
                  telemetry::Game::ets2,
                  std::move(logo),
                  "https://quobe.test/icon-512.png"};
}

// The keys of every object in ascending order; the key never reaches Discord.
TEST(ActivityPayload, WithoutALogoTheIconIsTheLargeImage) {
  // With no logo, the icon becomes the large image and large_text names the game. No small image
  // is sent, and type is 0.
  EXPECT_EQ(
      set_activity_payload(berlin_paris(std::nullopt), 4242, "9f0c1c1e-8a53-4d8e-a4a9-1f9d2c7b6e55"),
      R"({"args":{"activity":{"assets":{"large_image":"https://quobe.test/icon-512.png",)"
      R"("large_text":"Euro Truck Simulator 2"},"buttons":[{"label":"Quobe profile",)"
      R"("url":"https://quobe.test/driver/d-42"},{"label":"Get Quobe",)"
      R"("url":"https://quobe.test/download"}],"details":"Berlin → Paris",)"
      R"("state":"412 km of 1 250 km · TruckersMP","timestamps":{"start":1767225600000},"type":0},)"
      R"("pid":4242},"cmd":"SET_ACTIVITY","nonce":"9f0c1c1e-8a53-4d8e-a4a9-1f9d2c7b6e55"})");
}

TEST(ActivityPayload, ALogoIsLargeAndTheIconSmall) {
  // Switching to ats shows that large_text follows the game. The logo takes the large image and
  // pushes the icon into the small image with its own caption.
  Activity activity = berlin_paris("https://cdn.quobe.test/logo.png");
  activity.game = telemetry::Game::ats;
  EXPECT_THAT(set_activity_payload(activity, 4242, "n"),
              ::testing::HasSubstr(
                  R"("assets":{"large_image":"https://cdn.quobe.test/logo.png",)"
                  R"("large_text":"American Truck Simulator","small_image":"https://quobe.test/icon-512.png",)"
                  R"("small_text":"Tracked with Quobe"},"buttons")"));
}

TEST(ActivityPayload, ClearingSendsANullActivity) {
  // An absent activity still sends SET_ACTIVITY with the pid and nonce, but with activity set to
  // null.
  EXPECT_EQ(set_activity_payload(std::nullopt, 4242, "n-1"),
            R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"n-1"})");
}

}  // namespace
}  // namespace quobe::tracker
