#include "quobe/desktop/web_module.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <QLibrary>

#include "quobe/test/temp_folder.hpp"

namespace quobe::desktop {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The program finds the module beside itself in the build tree, and it is the module of this
// version: it has the entry point the program looks for. (The install tree: package_test.cpp.)
TEST(WebModule, StandsBesideTheProgramInTheBuildTree) {
  const fs::path program = fs::path(QUOBE_BUILD_BINDIR) / "quobe";
  const auto module = web_module_of(program);
  ASSERT_TRUE(module) << module.error();
  EXPECT_EQ(module->parent_path().parent_path().parent_path(), program.parent_path().parent_path());
  QLibrary library(QString::fromStdString(module->string()));
  library.setLoadHints(QLibrary::PreventUnloadHint);
  EXPECT_NE(library.resolve(web_engine_entry), nullptr) << module->string() << ": " << library.errorString().toStdString();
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
