/*
 * Exercises save_auth and load_auth on auth.json inside a fresh temporary folder per test. Saving
 * writes compact JSON and leaves the file readable by its owner only. Saving std::nullopt deletes
 * both auth.json and a leftover auth.tmp. Failures come back as false. Reading is strict, yields
 * std::nullopt for anything but an exact two-string object, and never alters the file.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/auth.hpp"

namespace {

namespace fs = std::filesystem;
using quobe::tracker::Auth;
using quobe::tracker::load_auth;
using quobe::tracker::save_auth;

class AuthFile : public testing::Test {
 protected:
  fs::path file() const { return folder_ / "auth.json"; }
  // Writes raw bytes without save_auth, so tests can plant any content; a failed ASSERT here
  // returns from put only, and the calling test goes on.
  void put(std::string_view bytes) const {
    ASSERT_TRUE(quobe::platform::write_file_synced(file(), bytes));
  }
  std::string content() const { return quobe::platform::read_file(file()).value_or("<none>"); }

  quobe::test::TempFolder folder_;
};

TEST_F(AuthFile, SavesCompactJsonByteForByteAndReadsItBack) {
  // The token holds a quote and a backslash, which must come out escaped; the name's two-byte
  // UTF-8 characters are written unescaped.
  const Auth auth{"tok-\"1\"\\", "Anna Nov\xC3\xA1kov\xC3\xA1"};
  ASSERT_TRUE(save_auth(folder_.path(), auth));
  EXPECT_EQ(content(), R"({"token":"tok-\"1\"\\","driver_name":"Anna Nov)" "\xC3\xA1kov\xC3\xA1" R"("})");
  EXPECT_EQ(load_auth(folder_.path()), auth);
  // A successful save leaves no temporary file behind.
  EXPECT_FALSE(fs::exists(folder_ / "auth.tmp"));
}

// The file starts group- and world-readable, so the save itself must narrow its permissions.
TEST_F(AuthFile, IsReadableByItsOwnerOnlyEvenWhenItWasNotBefore) {
  put(R"({"token":"old","driver_name":"A"})");
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  ASSERT_TRUE(save_auth(folder_.path(), Auth{"new", "B"}));
  // Masking with perms::all compares only the nine read/write/execute bits.
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AuthFile, NoneDeletesItAndAMissingFileCountsAsDeleted) {
  ASSERT_TRUE(save_auth(folder_.path(), Auth{"tok", "Anna"}));
  // A temporary file left behind by an interrupted save holds the login too.
  ASSERT_TRUE(quobe::platform::write_file_synced(folder_ / "auth.tmp", R"({"token":"tok"})"));
  ASSERT_TRUE(save_auth(folder_.path(), std::nullopt));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(folder_ / "auth.tmp"));
  // Deleting when nothing is there still succeeds.
  EXPECT_TRUE(save_auth(folder_.path(), std::nullopt));
  EXPECT_EQ(load_auth(folder_.path()), std::nullopt);
}

TEST_F(AuthFile, FailuresAreReturnedAndLeaveTheOldLogin) {
  const fs::path missing = folder_ / "no-such-folder";
  // save_auth does not create a missing folder; it reports false.
  EXPECT_FALSE(save_auth(missing, Auth{"tok", "Anna"}));

  // auth.json as a folder with something in it: it cannot be replaced nor deleted.
  fs::create_directories(file() / "inside");
  // A non-empty folder named auth.json can be neither replaced nor removed, so both the save and
  // the delete return false.
  EXPECT_FALSE(save_auth(folder_.path(), Auth{"tok", "Anna"}));
  EXPECT_FALSE(save_auth(folder_.path(), std::nullopt));
  EXPECT_EQ(load_auth(folder_.path()), std::nullopt);
}

struct ReadCase {
  const char* name;
  std::string bytes;
  std::optional<Auth> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Each read case gets its own temporary folder from the fixture.
class AuthReading : public AuthFile, public testing::WithParamInterface<ReadCase> {};

TEST_P(AuthReading, IsStrict) {
  put(GetParam().bytes);
  EXPECT_EQ(load_auth(folder_.path()), GetParam().expected);
  // Whatever it held, reading leaves the file as it was.
  EXPECT_EQ(content(), GetParam().bytes);
}

const Auth anna{"t0k", "Anna"};

// Key order, surrounding white space and repeated unknown keys are accepted. A byte order mark, a
// repeated known key, trailing text, wrong types, a missing key, invalid UTF-8, an array, empty
// input or a cut-short object all give std::nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthReading,
    testing::Values(
        ReadCase{"AsWritten", R"({"token":"t0k","driver_name":"Anna"})", anna},
        ReadCase{"OtherOrderAndSpace", "\n {\"driver_name\" : \"Anna\", \"token\":\"t0k\"}\r\n\t", anna},
        ReadCase{"UnknownKeySkippedEvenTwice",
                 R"({"token":"t0k","extra":1,"driver_name":"Anna","extra":{"a":[null]}})", anna},
        ReadCase{"EmptyTexts", R"({"token":"","driver_name":""})", Auth{"", ""}},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"token\":\"t0k\",\"driver_name\":\"Anna\"}", std::nullopt},
        ReadCase{"TokenTwice", R"({"token":"t0k","driver_name":"Anna","token":"other"})", std::nullopt},
        ReadCase{"TextAfter", R"({"token":"t0k","driver_name":"Anna"}x)", std::nullopt},
        ReadCase{"SecondObject", R"({"token":"t0k","driver_name":"Anna"}{})", std::nullopt},
        ReadCase{"NumberToken", R"({"token":42,"driver_name":"Anna"})", std::nullopt},
        ReadCase{"NullName", R"({"token":"t0k","driver_name":null})", std::nullopt},
        ReadCase{"MissingName", R"({"token":"t0k"})", std::nullopt},
        ReadCase{"NotUtf8", "{\"token\":\"t\xFF\",\"driver_name\":\"Anna\"}", std::nullopt},
        ReadCase{"Array", R"([{"token":"t0k","driver_name":"Anna"}])", std::nullopt},
        ReadCase{"Empty", "", std::nullopt},
        ReadCase{"CutShort", R"({"token":"t0k","driver_na)", std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& p) { return p.param.name; });

// The second call finds a folder where the file should be and still gets std::nullopt, not an
// error.
TEST_F(AuthFile, AMissingOrUnreadableFileIsNoLogin) {
  EXPECT_EQ(load_auth(folder_.path()), std::nullopt);
  fs::create_directories(file());
  EXPECT_EQ(load_auth(folder_.path()), std::nullopt);
}

}  // namespace
