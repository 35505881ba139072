#include "quobe/desktop/web_module.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QLibrary>

#include "quobe/test/temp_folder.hpp"

namespace quobe::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// cmake --install of this build into `prefix`, as the update package is laid out; "" or the log.
std::string install_into(const test::TempFolder& prefix) {
  const std::string command = std::string("\"") + QUOBE_CMAKE_COMMAND + "\" --install \"" +
                              fs::path(QUOBE_BUILD_BINDIR).parent_path().string() + "\" --prefix \"" +
                              prefix.path().string() + "\" --component quobe > \"" +
                              (prefix / "install.log").string() + "\" 2>&1";
  if (std::system(command.c_str()) == 0) return "";
  const std::string log = test::read_file(prefix / "install.log");
  return log.empty() ? "cmake --install failed" : log;
}

// The program finds the module beside itself in the build tree and in an install tree, and it is
// the module of this version: it has the entry point the program looks for.
TEST(WebModule, StandsBesideTheProgramInTheBuildAndTheInstallTree) {
  test::TempFolder prefix;
  ASSERT_EQ(install_into(prefix), "");
  for (const fs::path& program : {fs::path(QUOBE_BUILD_BINDIR) / "quobe", prefix / "bin/quobe"}) {
    const auto module = web_module_of(program);
    ASSERT_TRUE(module) << module.error();
    EXPECT_EQ(module->parent_path().parent_path().parent_path(), program.parent_path().parent_path());
    QLibrary library(QString::fromStdString(module->string()));
    library.setLoadHints(QLibrary::PreventUnloadHint);
    EXPECT_NE(library.resolve(web_engine_entry), nullptr) << module->string() << ": " << library.errorString().toStdString();
  }
}

TEST(WebModule, AProgramWithoutItsModuleSaysWhy) {
  test::TempFolder tree;
  fs::create_directories(tree / "bin");
  const auto stray = web_module_of(tree / "bin/quobe");
  ASSERT_FALSE(stray);
  EXPECT_THAT(stray.error(), HasSubstr("no resource folder"));

  fs::create_directories(tree / "lib/quobe/quobe-telemetry");
  const auto missing = web_module_of(tree / "bin/quobe");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error(), HasSubstr("quobe-web.so is missing"));
}

}  // namespace
}  // namespace quobe::desktop
