/*
 * Tests Log against a temporary folder with a clock fixed at one second, so every line carries the
 * same stamp. They cover line format, rotation at the size limit, a failed rotation, file
 * permissions, a planted link, a missing folder and concurrent writers, reading the files back
 * byte for byte.
 */
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/log.hpp"

namespace fs = std::filesystem;
using quobe::tracker::Log;

namespace {

// 2026-03-01T08:05:09Z
const auto fixed_time = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
                        std::chrono::minutes{5} + std::chrono::seconds{9};
// "2026-03-01T08:05:09Z" is 20 characters, plus two spaces, so a message of n bytes makes a line
// of n + 23 bytes with its newline.
constexpr std::size_t stamp_size = 22;  // the time stamp and two spaces

using quobe::test::read_file;

class LogTest : public ::testing::Test {
 protected:
  Log make_log() { return Log(folder_, Log::default_max_bytes, [] { return fixed_time; }); }
  fs::path log_file() const { return folder_ / "tracker.log"; }
  fs::path old_file() const { return folder_ / "tracker.old.log"; }
  void fill(const fs::path& path, std::size_t bytes) { quobe::test::write_file(path, std::string(bytes, 'x')); }

  quobe::test::TempFolder temp_;
  // A reference into temp_, which is declared first and so already exists when this is bound.
  const fs::path& folder_ = temp_.path();
};

TEST_F(LogTest, LinesCarryTheUtcSecondAndLoseTheirLineBreaks) {
  struct Case {
    std::string message;
    std::string line;
  };
  // CR and LF each become one space, so "\r\n" gives two; tabs and quotes pass through unchanged.
  const Case cases[] = {
      {"Quobe 0.7.1 started", "2026-03-01T08:05:09Z  Quobe 0.7.1 started\n"},
      {"", "2026-03-01T08:05:09Z  \n"},
      {"one\r\ntwo", "2026-03-01T08:05:09Z  one  two\n"},
      {"a\nb\rc\t\"d\"", "2026-03-01T08:05:09Z  a b c\t\"d\"\n"},
  };
  Log log = make_log();
  std::string expected;
  for (const auto& c : cases) {
    log.write(c.message);
    expected += c.line;
  }
  EXPECT_EQ(read_file(log_file()), expected);
  EXPECT_EQ(log.folder(), folder_);
}

TEST_F(LogTest, TimeStampsAreUtcToTheSecond) {
  using namespace std::chrono;
  EXPECT_EQ(quobe::tracker::format_utc_seconds(fixed_time + milliseconds{999}), "2026-03-01T08:05:09Z");
  EXPECT_EQ(quobe::tracker::format_utc_seconds(sys_days{year{1999} / 12 / 31} + hours{23} + minutes{59} + seconds{59}),
            "1999-12-31T23:59:59Z");
}

TEST_F(LogTest, RotatesOnlyWhenTheLineWouldPassTheLimit) {
  Log log = make_log();
  // The empty message adds 23 bytes: (max − 23) + 23 = max, and the rotation test is size + line >
  // max, so equality still writes in place.
  fill(log_file(), Log::default_max_bytes - stamp_size - 1);
  log.write("");  // ends exactly at the limit
  EXPECT_EQ(fs::file_size(log_file()), Log::default_max_bytes);
  EXPECT_FALSE(fs::exists(old_file()));

  // Now max + 23 > max: the full file is renamed to tracker.old.log whole, and the line starts a
  // new tracker.log.
  log.write("");  // one line more
  EXPECT_EQ(fs::file_size(old_file()), Log::default_max_bytes);
  EXPECT_EQ(read_file(log_file()), "2026-03-01T08:05:09Z  \n");

  // The next rotation replaces the older generation.
  fill(log_file(), Log::default_max_bytes);
  // A file already at max rotates on any line, and the rename overwrites the previous
  // tracker.old.log.
  log.write("x");
  EXPECT_EQ(read_file(old_file()), std::string(Log::default_max_bytes, 'x'));
  EXPECT_EQ(read_file(log_file()), "2026-03-01T08:05:09Z  x\n");
}

TEST_F(LogTest, AnOverlongLineIntoAnEmptyFileIsWrittenWhole) {
  Log log = make_log();
  // An empty file never rotates, because rotation requires size > 0, so the 2 MiB line lands
  // whole: 2·max + 23 bytes.
  fill(log_file(), 0);
  const std::string big(2 * Log::default_max_bytes, 'm');
  log.write(big);
  EXPECT_FALSE(fs::exists(old_file()));
  EXPECT_EQ(fs::file_size(log_file()), big.size() + stamp_size + 1);
}

TEST_F(LogTest, AFailedRotationDeletesTheFullLog) {
  Log log = make_log();
  // A non-empty directory at tracker.old.log makes the rename fail, so the full log is deleted and
  // the line starts a fresh file.
  fs::create_directories(old_file() / "in-the-way");  // tracker.old.log cannot be replaced
  fill(log_file(), Log::default_max_bytes);
  log.write("after");
  EXPECT_EQ(read_file(log_file()), "2026-03-01T08:05:09Z  after\n");
  EXPECT_TRUE(fs::is_directory(old_file()));
}

// The log tells where the player drives and what the service answered: the owner's alone, like the
// store files, however loose the umask, also when a rotation starts a new file.
TEST_F(LogTest, IsCreatedForItsOwnerAlone) {
  Log log = make_log();
  // With umask 0 the mode is not narrowed by the mask, so 0600 shows how the file itself is
  // created, also after the rotation re-creates it.
  const mode_t old_mask = ::umask(0);
  log.write("first");
  fill(log_file(), Log::default_max_bytes);
  log.write("after a rotation");
  ::umask(old_mask);
  EXPECT_EQ(fs::status(log_file()).permissions(), fs::perms(0600));
  EXPECT_EQ(read_file(log_file()), "2026-03-01T08:05:09Z  after a rotation\n");
}

// A link planted in place of tracker.log (by whoever could write into the folder) never makes the
// log write into the file it points at: the line is lost instead, and the file elsewhere keeps its
// bytes. Once the link is gone the log goes on.
TEST_F(LogTest, NeverWritesThroughALinkInItsPlace) {
  quobe::test::TempFolder elsewhere;
  const fs::path outside = elsewhere / ".bashrc";
  quobe::test::write_file(outside, "the player's own\n");
  // The link makes the first write fail; only after it is removed does a write create a real
  // tracker.log.
  fs::create_symlink(outside, log_file());
  Log log = make_log();
  log.write("not through the link");
  EXPECT_EQ(read_file(outside), "the player's own\n");
  EXPECT_TRUE(fs::is_symlink(log_file()));
  fs::remove(log_file());
  log.write("kept");
  EXPECT_EQ(read_file(log_file()), "2026-03-01T08:05:09Z  kept\n");
}

TEST_F(LogTest, AMissingFolderLosesLinesUntilItComesBack) {
  // The first line is lost while the folder is missing; the Log keeps only the path, so the next
  // write succeeds once the folder exists.
  Log log(folder_ / "gone", Log::default_max_bytes, [] { return fixed_time; });
  log.write("lost");
  fs::create_directories(folder_ / "gone");
  log.write("kept");
  EXPECT_EQ(read_file(folder_ / "gone" / "tracker.log"), "2026-03-01T08:05:09Z  kept\n");
}

TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
  Log log = make_log();
  constexpr int threads = 8;
  constexpr int lines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // Each message names its writer and ends in 64 copies of that writer's letter, so a torn or
    // mixed line cannot pass the checks below.
    writers.emplace_back([&log, t] {
      for (int i = 0; i < lines; ++i) {
        log.write("writer " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(64, static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& w : writers) w.join();

  std::istringstream in(read_file(log_file()));
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    ASSERT_EQ(line.substr(0, stamp_size), "2026-03-01T08:05:09Z  ");
    const std::string message = line.substr(stamp_size);
    const auto space = message.rfind(' ');
    // The trailing letter identifies the writer; the prefix must then name the same writer number.
    const char fill_char = message[space + 1];
    ASSERT_EQ(message.substr(space + 1), std::string(64, fill_char)) << line;
    ASSERT_EQ(message.substr(0, 7 + std::to_string(fill_char - 'a').size()), "writer " + std::to_string(fill_char - 'a'));
    seen.insert(message);
  }
  // Every message is distinct (writer and index), so 8 × 200 = 1600 entries shows no line was lost
  // or merged.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
}

}  // namespace
