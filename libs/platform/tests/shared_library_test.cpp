#include "quobe/platform/shared_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace quobe::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(SharedLibrary, BindsTheFunctionsOfALibraryOpenedBySoname) {
  auto libc = SharedLibrary::open("libc.so.6", "the C library");
  ASSERT_TRUE(libc) << libc.error();
  EXPECT_EQ(libc->soname(), "libc.so.6");
  decltype(&std::strlen) length = nullptr;
  decltype(&std::atoi) number = nullptr;
  ASSERT_TRUE(libc->bind_all(length, "strlen", number, "atoi"));
  EXPECT_EQ(length("seven c"), 7u);
  EXPECT_EQ(number("42"), 42);
  EXPECT_TRUE(SharedLibrary::in_process("libc.so.6"));
  EXPECT_FALSE(SharedLibrary::in_process("libquobe-absent.so.3"));
}

// What the player reads where the work that needed the library fails: which library, under which
// name, and the linker's own reason.
TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing) {
  const auto absent = SharedLibrary::open("libquobe-absent.so.3", "the archive library");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error(), StartsWith("the archive library can't be loaded: "));
  EXPECT_THAT(absent.error(), HasSubstr("libquobe-absent.so.3"));

  const auto libc = SharedLibrary::open("libc.so.6", "the C library");
  ASSERT_TRUE(libc) << libc.error();
  decltype(&std::strlen) length = nullptr;
  decltype(&std::strlen) other = nullptr;
  decltype(&std::strlen) missing = nullptr;
  // The first function missing is named, and one missing among found ones fails the whole set.
  const auto bound = libc->bind_all(length, "strlen", missing, "quobe_no_such_function", other, "strnlen_absent");
  ASSERT_FALSE(bound);
  EXPECT_THAT(bound.error(), StartsWith("the C library (libc.so.6) has no function quobe_no_such_function"));
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace quobe::platform
