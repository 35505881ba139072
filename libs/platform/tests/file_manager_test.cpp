#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/platform/open.hpp"
#include "quobe/test/temp_folder.hpp"
#include "open_outcome.hpp"

namespace quobe::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quobe::test::TempFolder;

// The outcome of one opening.
using Outcome = test::OpenWaiter;

TEST(FileAddress, EncodesEverythingThatCouldEndTheAddressOrTheList) {
  EXPECT_EQ(file_address("/home/anna/.local/share/app.quobe.tracker/tracker.log"),
            "file:///home/anna/.local/share/app.quobe.tracker/tracker.log");
  EXPECT_EQ(file_address("/a b,c/d%e'f\"g/\xc3\xa9"), "file:///a%20b%2Cc/d%25e%27f%22g/%C3%A9");
}

// Stand-ins for dbus-send and xdg-open: each writes its arguments, one a line, into a report
// beside it (complete once it exists); the bus stand-in then ends with the code it is given.
class FileManagerTest : public ::testing::Test {
 protected:
  void make_program(const fs::path& path, const std::string& report, int exit_code) {
    ASSERT_TRUE(write_file_synced(path, "#!/bin/sh\n"
                                        "out=\"$(dirname \"$0\")/" + report + "\"\n"
                                        "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n"
                                        "exit " + std::to_string(exit_code) + "\n"));
    fs::permissions(path, fs::perms::owner_all);
  }

  // A report; "" when it did not come within ten seconds. The programs are other processes, so
  // there is no clock to drive: this waits for their files.
  std::string report(const std::string& name) const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(temp_ / name) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
    return quobe::test::read_file(temp_ / name);
  }

  TempFolder temp_;
  Outcome outcome_;
  fs::path log_ = temp_ / "data folder" / "tracker.log";
  FileManagerPrograms programs_{(temp_ / "fake-bus").string(), (temp_ / "fake-open").string()};
};

TEST_F(FileManagerTest, AsksTheFileManagerToSelectTheFile) {
  make_program(programs_.bus, "bus-report", 0);
  make_program(programs_.opener, "open-report", 0);
  show_in_file_manager(log_, outcome_.callback(), programs_);
  EXPECT_EQ(report("bus-report"),
            "--session\n--print-reply\n--reply-timeout=5000\n--type=method_call\n"
            "--dest=org.freedesktop.FileManager1\n/org/freedesktop/FileManager1\n"
            "org.freedesktop.FileManager1.ShowItems\narray:string:" + file_address(log_) + "\nstring:\n");
  EXPECT_EQ(outcome_.wait(), "opened");
  EXPECT_FALSE(fs::exists(temp_ / "open-report"));
}

TEST_F(FileManagerTest, OpensTheFolderWhenNoFileManagerAnswers) {
  make_program(programs_.bus, "bus-report", 1);
  make_program(programs_.opener, "open-report", 3);
  show_in_file_manager(log_, outcome_.callback(), programs_);
  EXPECT_EQ(report("open-report"), log_.parent_path().string() + "\n");
  // The folder's opener has the last word.
  EXPECT_EQ(outcome_.wait(), programs_.opener + " ended with status 3");
}

TEST_F(FileManagerTest, OpensTheFolderWithoutTheBusTool) {
  make_program(programs_.opener, "open-report", 0);
  show_in_file_manager(log_, outcome_.callback(), programs_);
  EXPECT_EQ(report("open-report"), log_.parent_path().string() + "\n");
  EXPECT_EQ(outcome_.wait(), "opened");

  programs_.opener = (temp_ / "no-such-opener").string();
  Outcome nothing;
  show_in_file_manager(log_, nothing.callback(), programs_);
  EXPECT_EQ(nothing.wait(), "couldn't start " + programs_.opener + ": No such file or directory");
}

}  // namespace
}  // namespace quobe::platform
