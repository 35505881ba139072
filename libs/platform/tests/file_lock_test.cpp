/*
 * Checks lock_folder. While one FileLock holds a folder, a second attempt in the same process and
 * one in a forked child are both refused with held_elsewhere, and the folder is free again once
 * the holder is destroyed. Folders that cannot be opened fail with a detail but are not reported
 * as held.
 */
#include "quobe/platform/file_lock.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "quobe/test/temp_folder.hpp"

namespace quobe::platform {
namespace {

TEST(FileLock, OneHolderAtATime) {
  quobe::test::TempFolder folder;
  const auto path = folder / "data";
  std::filesystem::create_directory(path);
  std::optional<FileLock> first;
  {
    // Taken in an inner scope and moved into the optional, so the lock must survive the move and
    // is released only by first.reset().
    auto taken = lock_folder(path);
    ASSERT_TRUE(taken) << taken.error().detail;
    first.emplace(std::move(*taken));
  }
  EXPECT_TRUE(std::filesystem::is_empty(path)) << "no lock file of its own, which could be deleted";

  auto second = lock_folder(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held_elsewhere);

  // Another process sees it held too.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child answers only through its exit status, 0 when its attempt was refused as held
  // elsewhere; _exit ends it without unwinding, so its copies of the lock and the temp folder are
  // not destroyed there.
  if (child == 0) {
    auto other = lock_folder(path);
    ::_exit(!other && other.error().held_elsewhere ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();
  EXPECT_TRUE(lock_folder(path)) << "free again once its holder is gone";
}

TEST(FileLock, AFolderThatCannotBeOpenedIsNoLockHeldElsewhere) {
  quobe::test::TempFolder folder;
  quobe::test::write_file(folder / "file", "");
  // Neither a missing path nor a regular file can be locked, and neither is mistaken for a lock
  // someone else holds.
  for (const auto& path : {folder / "gone", folder / "file"}) {
    auto failed = lock_folder(path);
    ASSERT_FALSE(failed) << path;
    EXPECT_FALSE(failed.error().held_elsewhere);
    EXPECT_FALSE(failed.error().detail.empty());
  }
}

}  // namespace
}  // namespace quobe::platform
