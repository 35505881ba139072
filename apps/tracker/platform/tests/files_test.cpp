/*
 * Tests the file helpers in a fresh temporary folder: appending creates and then extends a file,
 * reading returns every byte, and missing paths report no_such_file_or_directory. A synced write
 * replaces a longer old content entirely.
 */
#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"

namespace {

TEST(Files, AppendCreatesThenAppendsAndReadGivesItAllBack) {
  quobe::test::TempFolder folder;
  const auto path = folder / "rejected.jsonl";
  ASSERT_TRUE(quobe::platform::append_file(path, "one\n").has_value());
  ASSERT_TRUE(quobe::platform::append_file(path, std::string(200000, 'x')).has_value());
  auto text = quobe::platform::read_file(path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "one\n" + std::string(200000, 'x'));

  EXPECT_EQ(quobe::platform::read_file(folder / "missing").error(), std::errc::no_such_file_or_directory);
  // Appending creates no missing parent folder, since "gone" was never made.
  EXPECT_EQ(quobe::platform::append_file(folder / "gone" / "x", "a").error(),
            std::errc::no_such_file_or_directory);
}

TEST(Files, SyncedWriteEmptiesAnExistingFile) {
  quobe::test::TempFolder folder;
  const auto path = folder / "queue.tmp";
  ASSERT_TRUE(quobe::platform::write_file_synced(path, "a long old content").has_value());
  // Without truncation, "new" written over "a long old content" would read back as "newong old
  // content".
  ASSERT_TRUE(quobe::platform::write_file_synced(path, "new").has_value());
  EXPECT_EQ(*quobe::platform::read_file(path), "new");
  EXPECT_TRUE(quobe::platform::sync_folder(folder.path()).has_value());
}

}  // namespace
