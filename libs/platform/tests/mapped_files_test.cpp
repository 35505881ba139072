/*
 * Tests mapped_files, which reads a process's maps file under a given proc root and returns the
 * paths of its file-backed mappings, or an error naming the process. The first test builds a fake
 * proc tree in a temp folder, so every kind of line is known; the second reads the real /proc for
 * this process.
 */
#include "quobe/platform/mapped_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/test/temp_folder.hpp"

namespace quobe::platform {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(MappedFiles, ThePathsOfAProcessMaps) {
  quobe::test::TempFolder temp;
  std::filesystem::create_directories(temp / "proc/4242");
  ASSERT_TRUE(write_file_synced(
      temp / "proc/4242/maps",
      "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 1234   /games/ETS2/bin/linux_x64/eurotrucks2\n"
      "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
      "7f0000001000-7f0000002000 rw-p 00000000 00:00 0          [heap]\n"
      "7f1000000000-7f1000100000 r-xp 00001000 08:01 99   /games/Euro Truck Simulator 2/bin/"
      "linux_x64/plugins/quobe-telemetry.so (deleted)\n"
      "7f1000100000-7f1000200000 r--p 00000000 08:01 98 /games/a (deleted) b.so"));
  // Anonymous and [heap] lines give no path. A path keeps its inner spaces, and " (deleted)" is
  // dropped only where it ends the line, so "/games/a (deleted) b.so" stays whole.
  EXPECT_THAT(mapped_files(4242, temp / "proc"),
              ::testing::Optional(ElementsAre(
                  "/games/ETS2/bin/linux_x64/eurotrucks2",
                  "/games/Euro Truck Simulator 2/bin/linux_x64/plugins/quobe-telemetry.so",
                  "/games/a (deleted) b.so")));

  // The fake tree has no folder for 4243, so reading its maps fails.
  const auto gone = mapped_files(4243, temp / "proc");
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), HasSubstr("Process 4243 cannot be checked"));
}

TEST(MappedFiles, ThisProcessHasItsOwnProgramMapped) {
  const auto files = mapped_files(static_cast<int>(current_process_id()), "/proc");
  ASSERT_TRUE(files) << files.error();
  // /proc/self/exe names the running test binary, which is mapped into this process.
  EXPECT_THAT(*files, Contains(std::filesystem::read_symlink("/proc/self/exe").string()));
}

}  // namespace
}  // namespace quobe::platform
