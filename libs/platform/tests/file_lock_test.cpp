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
  const auto path = folder / "tracker.lock";
  std::optional<FileLock> first;
  {
    auto taken = lock_file(path);
    ASSERT_TRUE(taken) << taken.error().detail;
    first.emplace(std::move(*taken));
  }
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));

  auto second = lock_file(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held_elsewhere);

  // Another process sees it held too.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto other = lock_file(path);
    ::_exit(!other && other.error().held_elsewhere ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  first.reset();
  EXPECT_TRUE(lock_file(path)) << "free again once its holder is gone";
}

TEST(FileLock, AFileThatCannotBeOpenedIsNoLockHeldElsewhere) {
  quobe::test::TempFolder folder;
  auto missing = lock_file(folder / "gone" / "tracker.lock");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().held_elsewhere);
  EXPECT_FALSE(missing.error().detail.empty());
}

}  // namespace
}  // namespace quobe::platform
