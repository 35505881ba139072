/*
 * Tests read_regular_file and replace_file on a fixture holding a ten-byte file and a symbolic
 * link to it. Reads must respect a size limit, follow links only when asked and refuse anything
 * that is not a regular file. Replacing must put in a new file, so a reader of the old one keeps
 * its bytes. A link is replaced rather than written through, and a failure leaves nothing behind.
 */
#include "quobe/platform/foreign_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"

namespace quobe::platform {
namespace {

namespace fs = std::filesystem;
using quobe::test::TempFolder;

class ForeignFiles : public ::testing::Test {
 protected:
  TempFolder temp;
  fs::path file = temp / "plugin.so";
  fs::path link = temp / "link.so";

  // Every test starts with plugin.so holding "0123456789" and link.so pointing at it.
  void SetUp() override {
    ASSERT_TRUE(write_file_synced(file, "0123456789"));
    fs::create_symlink(file, link);
  }
};

TEST_F(ForeignFiles, ReadsARegularFileUpToItsLimit) {
  // The limit is inclusive: 10 bytes under limit 10 pass, limit 9 fails as too_large, and an empty
  // file passes even under limit 0.
  EXPECT_EQ(read_regular_file(file, 10, Links::refuse), "0123456789");
  EXPECT_EQ(read_regular_file(file, 9, Links::refuse).error(), FileRefusal::too_large);
  EXPECT_EQ(read_regular_file(file, 0, Links::refuse).error(), FileRefusal::too_large);
  ASSERT_TRUE(write_file_synced(file, ""));
  EXPECT_EQ(read_regular_file(file, 0, Links::refuse), "");
  EXPECT_EQ(read_regular_file(temp / "missing", 10, Links::refuse).error(),
            std::errc::no_such_file_or_directory);
}

TEST_F(ForeignFiles, FollowsALinkOnlyWhenAllowed) {
  EXPECT_EQ(read_regular_file(link, 10, Links::follow), "0123456789");
  const auto refused = read_regular_file(link, 10, Links::refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), FileRefusal::symbolic_link);
  EXPECT_EQ(refused.error().message(), "the file is a symbolic link");
  // A link to nothing is a link all the same.
  fs::create_symlink(temp / "nowhere", temp / "dangling");
  // A dangling link gives symbolic_link and not no_such_file_or_directory, so the link is refused
  // without its target being looked up.
  EXPECT_EQ(read_regular_file(temp / "dangling", 10, Links::refuse).error(), FileRefusal::symbolic_link);
}

TEST_F(ForeignFiles, RefusesWhatIsNoRegularFile) {
  EXPECT_EQ(read_regular_file(temp.path(), 10, Links::refuse).error(), FileRefusal::not_a_regular_file);
  // A pipe nobody writes to would block a plain read for ever.
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  // Even with links followed, a pipe and a device are refused instead of read.
  EXPECT_EQ(read_regular_file(temp / "pipe", 10, Links::follow).error(), FileRefusal::not_a_regular_file);
  EXPECT_EQ(read_regular_file("/dev/zero", 10, Links::follow).error(), FileRefusal::not_a_regular_file);
}

TEST_F(ForeignFiles, ReplacesWholeThroughANewFile) {
  // Opened before the replace, to show the old file lives on for whoever holds it.
  std::ifstream held(file, std::ios::binary);
  ASSERT_TRUE(replace_file(file, "new bytes", fs::perms(0755)));
  EXPECT_EQ(quobe::test::read_file(file), "new bytes");
  // The new file takes the mode passed in, not the old file's.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
  // Whoever had the old file keeps all of it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), "0123456789");
  // The link was replaced by a file; what it pointed at is untouched.
  ASSERT_TRUE(replace_file(link, "instead of the link", fs::perms(0644)));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(quobe::test::read_file(file), "new bytes");
  // Only plugin.so and link.so remain, so no temporary file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST_F(ForeignFiles, AFailedReplaceLeavesNothingBehind) {
  fs::create_directories(temp / "folder.so/inside");
  const auto failed = replace_file(temp / "folder.so", "bytes", fs::perms(0644));
  ASSERT_FALSE(failed);
  // A folder at the name gives is_a_directory; a missing parent gives no_such_file_or_directory.
  EXPECT_EQ(failed.error(), std::errc::is_a_directory);
  EXPECT_EQ(replace_file(temp / "no/such/folder.so", "bytes", fs::perms(0644)).error(),
            std::errc::no_such_file_or_directory);
  // Three entries remain, plugin.so, link.so and the folder.so tree, so neither failure left a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 3);
}

}  // namespace
}  // namespace quobe::platform
