/*
 * Tests the file helpers: appending, synced whole writes, reading a whole file or only its start
 * or end, owner and mode checks, modification times, and the piecewise SyncedFileWriter and
 * FileReader. Most tests write into a temporary folder and read back with the test's own read_file
 * or the helper under test. One table-driven test plants a FIFO, links, a device or a folder at a
 * file's name and runs every opening operation against each. It checks the refusal code, that no
 * call hangs, and that the file a link points to keeps its bytes and mode. Errors come back as
 * error codes compared with std::errc values.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "quobe/platform/files.hpp"
#include "quobe/test/fifo.hpp"
#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/temp_folder.hpp"

namespace {

TEST(Files, AppendCreatesThenAppendsAndReadGivesItAllBack) {
  quobe::test::TempFolder folder;
  const auto path = folder / "rejected.jsonl";
  ASSERT_TRUE(quobe::platform::append_file(path, "one\n").has_value());
  // A large second append must land whole after the first, so the read returns all 200004 bytes in
  // order.
  ASSERT_TRUE(quobe::platform::append_file(path, std::string(200000, 'x')).has_value());
  auto text = quobe::platform::read_file(path);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "one\n" + std::string(200000, 'x'));

  // A missing file and a missing parent folder both give no_such_file_or_directory; append does
  // not create folders.
  EXPECT_EQ(quobe::platform::read_file(folder / "missing").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(quobe::platform::append_file(folder / "gone" / "x", "a").error(),
            std::errc::no_such_file_or_directory);
}

// rejected.jsonl: the only copy of a rejected job, which leaves queue.json once the line is in.
TEST(Files, SyncedAppendKeepsTheFileTheOwners) {
  quobe::test::TempFolder folder;
  const auto path = folder / "rejected.jsonl";
  // With a zero mask the new file's mode is exactly what append_file_synced asks for, so the 0600
  // checked below is the function's own choice. The mask is restored before any assert can return.
  const mode_t old_mask = ::umask(0);
  const auto first = quobe::platform::append_file_synced(path, "one\n");
  ::umask(old_mask);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(quobe::platform::append_file_synced(path, "two\n").has_value());
  EXPECT_EQ(*quobe::platform::read_file(path), "one\ntwo\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));

  // An existing file keeps the mode its owner gave it.
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  ASSERT_TRUE(quobe::platform::append_file_synced(path, "three\n").has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  EXPECT_EQ(quobe::platform::append_file_synced(folder / "gone" / "x", "a").error(),
            std::errc::no_such_file_or_directory);
}

TEST(Files, RestrictToOwnerTakesTheOthersBitsAway) {
  quobe::test::TempFolder folder;
  const auto path = folder / "auth.json";
  quobe::test::write_file(path, "{}");
  // Mode before and after: group and other bits are cleared and owner bits stay as they were, so
  // 0400 gains no write bit and 0600 is unchanged.
  const std::pair<int, int> cases[] = {{0644, 0600}, {0666, 0600}, {0750, 0700}, {0600, 0600}, {0400, 0400}};
  for (const auto& [before, after] : cases) {
    std::filesystem::permissions(path, std::filesystem::perms(before));
    ASSERT_TRUE(quobe::platform::restrict_to_owner(path).has_value()) << std::oct << before;
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(after))
        << std::oct << before;
  }
  // Changing the mode leaves the content untouched.
  EXPECT_EQ(*quobe::platform::read_file(path), "{}");

  // A link is not followed: whatever it points at is not the tracker's to change.
  const auto elsewhere = folder / "elsewhere";
  quobe::test::write_file(elsewhere, "x");
  std::filesystem::permissions(elsewhere, std::filesystem::perms(0644));
  std::filesystem::create_symlink(elsewhere, folder / "linked.json");
  EXPECT_FALSE(quobe::platform::restrict_to_owner(folder / "linked.json").has_value());
  EXPECT_EQ(std::filesystem::status(elsewhere).permissions(), std::filesystem::perms(0644));
  EXPECT_EQ(quobe::platform::restrict_to_owner(folder / "missing").error(),
            std::errc::no_such_file_or_directory);
}

TEST(Files, AFolderIsWritableOnlyWithTheRightsOfTheEffectiveUser) {
  quobe::test::TempFolder folder;
  EXPECT_TRUE(quobe::platform::check_writable_folder(folder.path()).has_value());
  EXPECT_EQ(quobe::platform::check_writable_folder(folder / "missing").error(), std::errc::no_such_file_or_directory);
  quobe::test::AsOrdinaryUser user;
  // Skipped where the test cannot switch to an ordinary user's rights.
  if (!user.ordinary()) GTEST_SKIP() << "cannot take an ordinary user's rights here";
  // The folder created before the switch must now be refused, so the check goes by the effective
  // user's rights.
  EXPECT_EQ(quobe::platform::check_writable_folder(folder.path()).error(), std::errc::permission_denied);
}

TEST(Files, TheOwnerIsNamedOrNumbered) {
  quobe::test::TempFolder folder;
  const auto path = folder / "plugins";
  std::filesystem::create_directory(path);
  // Only root can hand files to other owners, and a folder made as root starts owned by root.
  if (::geteuid() != 0) GTEST_SKIP() << "cannot give files away here";
  EXPECT_EQ(quobe::platform::owner_name(path), "root");
  ASSERT_EQ(::lchown(path.c_str(), quobe::test::nobody, quobe::test::nobody), 0);
  EXPECT_EQ(quobe::platform::owner_name(path), "nobody");
  ASSERT_EQ(::lchown(path.c_str(), 54321, 54321), 0);
  // An id with no name comes back as "user" followed by the number.
  EXPECT_EQ(quobe::platform::owner_name(path), "user 54321");
  EXPECT_EQ(quobe::platform::owner_name(folder / "missing").error(), std::errc::no_such_file_or_directory);
}

// Only regular files are opened. Whatever else stands at a file's name is refused at once, never
// waited on (a FIFO with no other end) nor written through (a link to a file elsewhere, which
// keeps its bytes and its mode). Reads follow a link to a regular file.
TEST(Files, OnlyRegularFilesAreOpenedAndNoLinkIsWrittenThrough) {
  namespace fs = std::filesystem;
  using quobe::platform::FileRefusal;
  quobe::test::TempFolder folder;
  const fs::path outside = folder / "outside.txt";
  const fs::path path = folder / "store.json";
  // One call that opens the file, and how it treats links: writing operations must refuse a link,
  // and those that open for writing get EISDIR from a folder instead of the refusal.
  struct Operation {
    const char* name;
    std::function<quobe::platform::FileResult()> run;
    bool writes;          // follows no link
    bool opens_to_write;  // a folder then gives the system's EISDIR
  };
  // Reduces any result to a FileResult by keeping only its error, so reads and writes fit in one
  // table.
  const auto result = [](auto&& done) -> quobe::platform::FileResult {
    if (!done) return tl::unexpected(done.error());
    return {};
  };
  const Operation operations[] = {
      {"read_file", [&] { return result(quobe::platform::read_file(path)); }, false, false},
      {"read_file_start", [&] { return result(quobe::platform::read_file_start(path, 10)); }, false, false},
      {"read_file_end", [&] { return result(quobe::platform::read_file_end(path, 10)); }, false, false},
      {"FileReader::open", [&] { return result(quobe::platform::FileReader::open(path)); }, false, false},
      {"append_file", [&] { return quobe::platform::append_file(path, "line\n"); }, true, true},
      {"append_file_synced", [&] { return quobe::platform::append_file_synced(path, "line\n"); }, true, true},
      {"write_file_synced", [&] { return quobe::platform::write_file_synced(path, "bytes"); }, true, true},
      {"SyncedFileWriter::create",
       [&] { return result(quobe::platform::SyncedFileWriter::create(path, fs::perms(0600))); }, true, true},
      {"restrict_to_owner", [&] { return quobe::platform::restrict_to_owner(path); }, true, false},
  };
  // What is placed at the name, and the error reads and writes must give; an empty read_error
  // means reads follow it and succeed.
  struct Planted {
    const char* name;
    std::function<void()> plant;
    std::error_code read_error;   // none: read through
    std::error_code write_error;
  };
  const Planted planted[] = {
      {"a FIFO", [&] { ASSERT_TRUE(quobe::test::make_fifo(path)); }, FileRefusal::not_a_regular_file,
       FileRefusal::not_a_regular_file},
      {"a link to a FIFO",
       [&] {
         ASSERT_TRUE(quobe::test::make_fifo(folder / "fifo"));
         fs::create_symlink(folder / "fifo", path);
       },
       FileRefusal::not_a_regular_file, FileRefusal::symbolic_link},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", path); }, FileRefusal::not_a_regular_file,
       FileRefusal::symbolic_link},
      {"a link to a file elsewhere", [&] { fs::create_symlink(outside, path); }, {},
       FileRefusal::symbolic_link},
      {"a folder", [&] { fs::create_directories(path / "inside"); }, FileRefusal::not_a_regular_file,
       FileRefusal::not_a_regular_file},
  };
  // Every planted thing is tried against every operation: 5 times 9 runs.
  for (const Planted& thing : planted) {
    for (const Operation& operation : operations) {
      const std::string what = std::string(operation.name) + " of " + thing.name;
      // The outside file is rewritten and reset to 0644 before each run, so a write through a link
      // shows up in the checks after it.
      quobe::test::write_file(outside, "the player's own");
      fs::permissions(outside, fs::perms(0644));
      thing.plant();
      quobe::platform::FileResult done;
      // Fails the run with a message instead of letting the test hang when an operation blocks on
      // a FIFO.
      ASSERT_TRUE(quobe::test::returns_in_time([&] { done = operation.run(); },
                                               {path, folder / "fifo"}, std::chrono::seconds(10)))
          << what << " waited on a FIFO";
      std::error_code expected = operation.writes ? thing.write_error : thing.read_error;
      // For a folder, operations that open to write expect EISDIR; restrict_to_owner, which does
      // not, keeps not_a_regular_file.
      if (std::string_view(thing.name) == "a folder" && operation.opens_to_write) {
        expected = std::make_error_code(std::errc::is_a_directory);
      }
      if (expected) {
        ASSERT_FALSE(done.has_value()) << what;
        // Compared through default_error_condition, so a system-category EISDIR matches the
        // generic errc::is_a_directory.
        EXPECT_EQ(done.error().default_error_condition(), expected.default_error_condition())
            << what << ": " << done.error().message();
      } else {
        EXPECT_TRUE(done.has_value()) << what;
      }
      EXPECT_EQ(quobe::test::read_file(outside), "the player's own") << what;
      EXPECT_EQ(fs::status(outside).permissions(), fs::perms(0644)) << what;
      // Cleared so the next plant finds the name free; remove_all also takes the folder's inside.
      fs::remove_all(path);
      fs::remove(folder / "fifo");
    }
  }
  // FileRefusal codes carry their own message text.
  EXPECT_EQ(std::error_code(FileRefusal::not_a_regular_file).message(), "it is not a regular file");
}

TEST(Files, SyncedWriteEmptiesAnExistingFile) {
  quobe::test::TempFolder folder;
  const auto path = folder / "queue.tmp";
  ASSERT_TRUE(quobe::platform::write_file_synced(path, "a long old content").has_value());
  // The new content is shorter, so reading back exactly "new" shows the old bytes were cut off and
  // not just overwritten at the start.
  ASSERT_TRUE(quobe::platform::write_file_synced(path, "new").has_value());
  EXPECT_EQ(*quobe::platform::read_file(path), "new");
  // Syncing the folder that holds the file also succeeds.
  EXPECT_TRUE(quobe::platform::sync_folder(folder.path()).has_value());
}

TEST(Files, WrittenAndReadInPieces) {
  quobe::test::TempFolder folder;
  const auto path = folder / "auth.tmp";
  quobe::test::write_file(path, std::string(300000, 'o'));
  // An existing, longer file with a wider mode: create must empty it and set 0600.
  std::filesystem::permissions(path, std::filesystem::perms(0644));

  auto file = quobe::platform::SyncedFileWriter::create(path, std::filesystem::perms(0600));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  // Pieces of mixed size; the empty one must write without error and add nothing.
  const std::string pieces[] = {"one", std::string(200000, 'x'), "", "two"};
  for (const auto& piece : pieces) ASSERT_TRUE(file->write(piece).has_value());
  ASSERT_TRUE(file->finish().has_value());

  auto reader = quobe::platform::FileReader::open(path);
  ASSERT_TRUE(reader.has_value());
  std::string back;
  char buffer[4096];
  while (true) {
    // Reads 4096 bytes at a time until a read returns 0, the end of the file.
    auto n = reader->read(buffer, sizeof buffer);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    back.append(buffer, *n);
  }
  EXPECT_EQ(back, "one" + std::string(200000, 'x') + "two");

  EXPECT_EQ(quobe::platform::FileReader::open(folder / "missing").error(),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(quobe::platform::SyncedFileWriter::create(folder / "gone" / "x").error(),
            std::errc::no_such_file_or_directory);
}

TEST(Files, ReadingTheStartOrTheEndStopsAtTheLimit) {
  quobe::test::TempFolder folder;
  const auto path = folder / "game.log.txt";
  const std::string content = std::string(70000, 'a') + std::string(70000, 'b');
  quobe::test::write_file(path, content);
  // Limits cover zero, one byte, a limit inside the a's, 70001 which takes the first b, the exact
  // size and one past it. read_file_end with 70001 gives one a then 70000 b's, and past the size
  // both give the whole content.
  for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                  std::size_t{70001}, content.size(), content.size() + 1}) {
    auto start = quobe::platform::read_file_start(path, limit);
    ASSERT_TRUE(start.has_value()) << limit;
    EXPECT_EQ(*start, content.substr(0, limit)) << limit;
    auto end = quobe::platform::read_file_end(path, limit);
    ASSERT_TRUE(end.has_value()) << limit;
    EXPECT_EQ(*end, content.substr(content.size() - std::min(limit, content.size()))) << limit;
  }
  EXPECT_EQ(quobe::platform::read_file_start(folder / "missing", 10).error(),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(quobe::platform::read_file_end(folder / "missing", 10).error(),
            std::errc::no_such_file_or_directory);
}

TEST(Files, LastWriteTimeIsTheFilesModificationTime) {
  quobe::test::TempFolder folder;
  const auto path = folder / "game.log.txt";
  quobe::test::write_file(path, "x");
  // 2026-03-01T08:05:09.5Z
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
                    std::chrono::minutes{5} + std::chrono::milliseconds{9500};
  // Set through file_clock so the helper's conversion back to the system clock can be compared
  // exactly.
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
  auto read = quobe::platform::last_write_time(path);
  ASSERT_TRUE(read.has_value());
  // The half second survives, so precision below a second is kept.
  EXPECT_EQ(*read, when);
  // Year 3000 and more lies past the system clock's nanoseconds: held at its end.
  const timespec year_3000[2] = {{32503680000, 0}, {32503680000, 0}};
  // Set directly with utimensat, since this time lies past what the system clock can hold.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), year_3000, 0), 0);
  // The result need only lie more than 200 years after the first time, not equal year 3000.
  EXPECT_GT(*quobe::platform::last_write_time(path), when + std::chrono::hours(24 * 365 * 200));
  EXPECT_EQ(quobe::platform::last_write_time(folder / "missing").error(),
            std::errc::no_such_file_or_directory);
}

}  // namespace
