/*
 * Tests start_program, Process, exit_text and running_program by starting small shell scripts in
 * temp folders. Each script writes its report to a temporary file and renames it, and
 * wait_for_file polls until the file appears. The tests check that arguments arrive unchanged and
 * that only the standard streams are inherited. They also check the error for a program that
 * cannot start, and that a handle can no longer signal a program once it has ended. The exit
 * status from on_exit is read through exit_text.
 */
#include "quobe/platform/programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quobe::platform {
namespace {

using quobe::test::TempFolder;
using namespace std::chrono_literals;

// The report of a started program; "" when it did not come within ten seconds. The program is
// another process, so there is no clock to drive: this waits for its file.
std::string wait_for_file(const std::filesystem::path& path) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // The file is checked before the first sleep, so a report that is already there returns at once.
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  return quobe::test::read_file(path);
}

// A shell script in `temp` that writes what `report` prints into the file "report" beside it, whole.
std::filesystem::path reporting_script(const TempFolder& temp, std::string_view report) {
  const auto program = temp / "script";
  // The output goes to out.tmp, and mv then renames it within the same folder. The report
  // therefore appears whole, and wait_for_file never reads half of it.
  EXPECT_TRUE(write_file_synced(program, "#!/bin/sh\n"
                                         "out=\"$(dirname \"$0\")/report\"\n"
                                         "{ " + std::string(report) + "; } > \"$out.tmp\"\n"
                                         "mv \"$out.tmp\" \"$out\"\n"));
  // Execute permission lets the script be started directly through its #! line.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

TEST(StartProgram, HandsEveryArgumentOverAsItStands) {
  TempFolder temp;
  const auto program = reporting_script(temp, "printf '%s\\n' \"$#\"; printf '[%s]\\n' \"$@\"");

  // The arguments include an empty one, one with a space and a command substitution. $# prints 4
  // because the program's own name is not counted.
  ASSERT_TRUE(start_program({program.string(), "--autostart", "", "two words", "$(touch pwned)"}));
  EXPECT_EQ(wait_for_file(temp / "report"), "4\n[--autostart]\n[]\n[two words]\n[$(touch pwned)]\n");
  // No pwned file means no shell evaluated the $(touch pwned) argument.
  EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
}

// A descriptor open in the tracker without close-on-exec (as libraries leave them) stays here.
TEST(StartProgram, PassesOnNoDescriptorButTheStandardStreams) {
  TempFolder temp;
  const auto program = reporting_script(temp, "[ -e /proc/$$/fd/100 ] && echo open || echo closed");
  const int open = ::open(program.c_str(), O_RDONLY);
  ASSERT_GE(open, 0);
  // dup2 clears close-on-exec on the new descriptor, so fd 100 would reach the child unless
  // start_program closes it.
  ASSERT_EQ(::dup2(open, 100), 100);  // no close-on-exec on a duplicate
  ::close(open);
  const auto started = start_program({program.string()});
  ::close(100);
  ASSERT_TRUE(started) << started.error();
  // The script looks at /proc/$$/fd/100, which is its own descriptor table.
  EXPECT_EQ(wait_for_file(temp / "report"), "closed\n");
}

TEST(StartProgram, SaysWhichProgramCouldNotStart) {
  TempFolder temp;
  const auto missing = (temp / "no-such-program").string();
  const auto started = start_program({missing});
  ASSERT_FALSE(started);
  // The text is "couldn't start", then the path, then the system's message for a missing file.
  EXPECT_EQ(started.error(), "couldn't start " + missing + ": No such file or directory");
  // An empty argument list has no program to start and fails.
  EXPECT_FALSE(start_program({}));
}

// The handle is on the program itself, and stays with it after it has ended: nothing sent through
// it reaches a process that got its id later.
TEST(StartProgram, GivesAHandleThatEndsTheProgramAndNothingElse) {
  TempFolder temp;
  const auto program = reporting_script(temp, "echo $$");
  auto ended = std::make_shared<std::promise<int>>();
  // The promise is held by a shared_ptr, so it lives as long as the callback holds it.
  const auto started = start_program({program.string()}, {.on_exit = [ended](int status, std::string) {
                                        ended->set_value(status);
                                      }});
  ASSERT_TRUE(started) << started.error();
  // $$ equals id(), so the handle refers to the script's own process.
  EXPECT_EQ(wait_for_file(temp / "report"), std::to_string(started->id()) + "\n");
  ASSERT_EQ(ended->get_future().wait_for(10s), std::future_status::ready);
  // Once on_exit has run, the handle reports the program as ended, and terminate and kill both
  // refuse.
  EXPECT_FALSE(started->running());
  EXPECT_FALSE(started->terminate());
  EXPECT_FALSE(started->kill());

  struct Case {
    std::string name;
    std::string script;
    // A pointer to a const member function lets one loop body call either terminate or kill.
    bool (Process::*end)() const;
    std::string how;
  };
  const std::vector<Case> cases{
      {"asked to end", "exec sleep 60", &Process::terminate, "was ended by signal 15"},
      {"deaf to the asking, ended", "trap '' TERM; echo ready > \"$(dirname \"$0\")/ready\"; while :; do sleep 1; done",
       &Process::kill, "was ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const auto script = folder / "script";
    ASSERT_TRUE(write_file_synced(script, "#!/bin/sh\n" + c.script + "\n"));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    auto status = std::make_shared<std::promise<int>>();
    const auto running = start_program({script.string()}, {.on_exit = [status](int s, std::string) {
                                          status->set_value(s);
                                        }});
    ASSERT_TRUE(running) << running.error();
    EXPECT_TRUE(running->running());
    // Waiting for the ready file makes sure the trap is set before TERM is sent. Without it, TERM
    // could end the shell, and the kill case would test nothing.
    if (c.end == &Process::kill) {
      wait_for_file(folder / "ready");
      EXPECT_TRUE(running->terminate());  // taken, and ignored
    }
    EXPECT_TRUE(((*running).*c.end)());
    auto done = status->get_future();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    // exit_text turns the raw wait status into "was ended by signal N".
    EXPECT_EQ(exit_text(done.get()), c.how);
    EXPECT_FALSE(running->running());
  }
}

TEST(Process, OpensOnlyAProcessThatRuns) {
  const auto self = Process::open(::getpid());
  ASSERT_TRUE(self) << self.error();
  EXPECT_TRUE(self->running());
  EXPECT_EQ(self->id(), ::getpid());
  // A pid of 0 or -1 gives no Process.
  EXPECT_FALSE(Process::open(0));
  EXPECT_FALSE(Process::open(-1));
  // 127 << 8 is the wait status of a normal exit with code 127, since the code sits in bits 8 to
  // 15.
  EXPECT_EQ(exit_text(127 << 8), "ended with status 127");
}

TEST(RunningProgram, IsThisTestProgramsFile) {
  const auto program = running_program();
  ASSERT_TRUE(program) << program.error();
  // running_program gives the absolute path of this test binary.
  EXPECT_TRUE(program->is_absolute());
  EXPECT_EQ(program->filename(), "quobe_platform_tests");
}

}  // namespace
}  // namespace quobe::platform
