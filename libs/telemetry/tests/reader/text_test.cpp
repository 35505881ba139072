/*
 * Tests for reading fixed-width text fields out of a telemetry block as UTF-8, and for deciding
 * whether two jobs match. The parameterised cases and the out-of-range checks call block_text
 * directly. The reader test writes broken text into a harness block and checks that the snapshot
 * and the fine event carry only clean UTF-8. The last suite changes one JobInfo field at a time
 * and expects same_job to tell the two jobs apart.
 */
#include "reader_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quobe::telemetry::test {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character that every invalid or cut sequence is
// expected to become.
const std::string fffd = "\xEF\xBF\xBD";

struct TextCase {
  std::string name;
  std::string bytes;  // the field's bytes, zero-padded to the width
  std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BlockText : public ::testing::TestWithParam<TextCase> {};

// A 16-byte field at offset 8, followed by bytes of the next field that must never leak in.
TEST_P(BlockText, ReadsTheFieldAsCleanUtf8) {
  const TextCase& c = GetParam();
  // A case longer than the 16-byte field would overwrite the filler that detects reads past the
  // field's end.
  ASSERT_LE(c.bytes.size(), 16U);
  // The '#' bytes around the field show up in the result if block_text reads outside offset 8 to
  // 24.
  std::vector<std::byte> block(40, std::byte{'#'});
  std::memset(block.data() + 8, 0, 16);
  std::memcpy(block.data() + 8, c.bytes.data(), c.bytes.size());

  EXPECT_EQ(block_text(block, 8, 16), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, BlockText,
    ::testing::Values(
        TextCase{"plain", "Berlin", "Berlin"},
        TextCase{"UTF-8 kept", "Krak\xC3\xB3w", "Krak\xC3\xB3w"},
        TextCase{"white space trimmed, inner kept", " \t Den Haag\r\n", "Den Haag"},
        TextCase{"Unicode white space trimmed", "\xC2\xA0Gda\xC5\x84sk\xE3\x80\x80",
                 "Gda\xC5\x84sk"},
        TextCase{"only white space", " \xE2\x80\x83 ", ""},
        TextCase{"empty", "", ""},
        TextCase{"stops at the first zero", std::string("Ber\0lin", 7), "Ber"},
        TextCase{"a full field without a zero", "0123456789abcdef", "0123456789abcdef"},
        TextCase{"a sequence cut by the field's end", "Bras\xC3\xADlia town \xC3",
                 "Bras\xC3\xADlia town " + fffd},
        TextCase{"a stray byte", "a\xFF" "b", "a" + fffd + "b"},
        TextCase{"a surrogate", "x\xED\xA0\x80y", "x" + fffd + fffd + fffd + "y"},
        TextCase{"a broken start next to white space", " \x80 Lyon", fffd + " Lyon"}));

TEST(BlockText, AFieldOutsideTheBlockReadsAsEmpty) {
  const std::vector<std::byte> block(32, std::byte{'a'});
  // Offset 16 with width 16 ends exactly at byte 32, so it fits. Offset 17 would end at 33 and
  // reads as empty.
  EXPECT_EQ(block_text(block, 16, 16), std::string(16, 'a'));
  EXPECT_EQ(block_text(block, 17, 16), "");
  EXPECT_EQ(block_text(block, 40, 1), "");
  // Offset plus this width wraps around size_t, so the bounds check must still reject it.
  EXPECT_EQ(block_text(block, 8, ~std::size_t{0}), "");
}

TEST(Reader, ReadsBrokenTextFieldsAsCleanUtf8) {
  ReaderHarness h;
  TelemetryBlock& b = h.block();
  make_running(b);
  put_job(b);
  // Texts of 64 bytes or more fill their field with no zero, cut wherever byte 64 falls.
  const std::string city = std::string(63, 'a') + "\xC3\xA9";
  std::memcpy(b.config_s.citySrc, city.data(), 64);
  put_text(b.config_s.cargo, "\xFF\xFE" "Apples");
  put_text(b.gameplay_s.fineOffence, "speeding\xE2\x82");
  h.read();
  // The fined flag is set between reads. The Fine event is expected in the third snapshot.
  b.special_b.fined = 1;
  h.read();
  const TelemetrySnapshot s = h.read();

  ASSERT_TRUE(s.job);
  EXPECT_EQ(s.job->source_city, std::string(63, 'a') + fffd);
  EXPECT_EQ(s.job->cargo, fffd + fffd + "Apples");
  EXPECT_EQ(s.events, (std::vector<JobEvent>{Fine{"speeding" + fffd, 0}}));
}

// ---- one job or another ------------------------------------------------------------------------

struct JobChange {
  std::string name;
  std::function<void(JobInfo&)> change;
};

void PrintTo(const JobChange& c, std::ostream* os) { *os << c.name; }

class SameJob : public ::testing::TestWithParam<JobChange> {};

TEST_P(SameJob, NeedsAllTenFieldsEqual) {
  JobInfo other = berlin_job();
  GetParam().change(other);
  // Both argument orders are checked, and a job must always match itself.
  EXPECT_FALSE(same_job(berlin_job(), other));
  EXPECT_FALSE(same_job(other, berlin_job()));
  EXPECT_TRUE(same_job(other, other));
}

INSTANTIATE_TEST_SUITE_P(
    Reader, SameJob,
    ::testing::Values(
        JobChange{"source city", [](JobInfo& j) { j.source_city = "berlin"; }},
        JobChange{"destination city", [](JobInfo& j) { j.destination_city = "Hamburg "; }},
        JobChange{"source company", [](JobInfo& j) { j.source_company = "Posp\xC3\xA9" "d"; }},
        JobChange{"destination company", [](JobInfo& j) { j.destination_company = ""; }},
        JobChange{"cargo", [](JobInfo& j) { j.cargo = "Pears"; }},
        JobChange{"cargo mass by a little", [](JobInfo& j) { j.cargo_mass_kg = 12000.001; }},
        JobChange{"planned distance", [](JobInfo& j) { j.planned_distance_km = 291; }},
        JobChange{"income", [](JobInfo& j) { j.income = 4201; }},
        JobChange{"kind", [](JobInfo& j) { j.kind = JobKind::car; }},
        JobChange{"passengers known", [](JobInfo& j) { j.passengers = 0; }}));

}  // namespace
}  // namespace quobe::telemetry::test
