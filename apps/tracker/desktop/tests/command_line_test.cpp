#include "quobe/desktop/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quobe::desktop {
namespace {

TEST(CommandLine, WhatALaunchAsksFor) {
  struct Case {
    std::vector<std::string> arguments;
    Launch launch;
    std::string refused = {};
  };
  const std::vector<Case> cases = {
      {{}, Launch::run},
      {{"--autostart"}, Launch::run},
      // An update starts the new version with the copy it replaces, then the old arguments.
      {{"--replacing=4242", "--autostart"}, Launch::run},
      // A copy that took a new version back runs again with the card's news.
      {{"--autostart", "--update-failed=version 0.8.5 didn't start (it ended with status 127), so ..."}, Launch::run},
      // Qt's options with their values, which may look like anything.
      {{"-platform", "xcb", "--display", ":1", "-name", "--version", "-style=fusion", "-reverse"}, Launch::run},
      {{"-qmljsdebugger=port:3768", "--session", "1234abcd", "-nograb"}, Launch::run},
      {{"--autostart", "--webEngineArgs", "--remote-debugging-port=9222", "whatever"}, Launch::run},
      {{"--help"}, Launch::help},
      {{"-h"}, Launch::help},
      {{"--autostart", "--help"}, Launch::help},
      {{"--version"}, Launch::version},
      {{"--bogus", "--version"}, Launch::version},
      {{"--bogus"}, Launch::refused, "--bogus"},
      {{"--autostart", "-x", "--nope"}, Launch::refused, "-x"},
      {{"--autostart=yes"}, Launch::refused, "--autostart=yes"},
      {{"--Autostart"}, Launch::refused, "--Autostart"},
      {{"--replacing"}, Launch::refused, "--replacing"},
      {{"--update-failed"}, Launch::refused, "--update-failed"},
      {{"job.json"}, Launch::refused, "job.json"},
      {{"-platform"}, Launch::run},  // the value is missing: Qt's to say
      {{"--", "--autostart"}, Launch::refused, "--"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    SCOPED_TRACE(line);
    const CommandLine read = read_command_line(c.arguments);
    EXPECT_EQ(read.launch, c.launch);
    EXPECT_EQ(read.refused, c.refused);
  }
}

TEST(CommandLine, TheUsageNamesTheOptionsUnderTheProgramsName) {
  const std::string usage = usage_text("quobe");
  EXPECT_EQ(usage.rfind("Usage: quobe [--autostart]\n", 0), 0u) << usage;
  for (const char* option : {"--autostart", "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quobe::desktop
