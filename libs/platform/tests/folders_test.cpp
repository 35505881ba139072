/*
 * Tests how user_data_home, app_data_folder and game_user_folders resolve from a fake environment.
 * It also tests how create_private_folder creates a folder owner-only or narrows an existing one
 * to that. One parameterised check runs a table of environments, each expecting a data home or an
 * error. The folder tests set the umask or an existing folder's mode first and read the mode back
 * with stat.
 */
#include "quobe/platform/folders.hpp"

#include "quobe/platform/files.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace quobe::platform {
namespace {

using quobe::test::TempFolder;

// Writes a file, creating the folders on its way.
void put(const std::filesystem::path& file, std::string_view content) {
  // Parents are made first, so the write only has to create the file itself.
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_synced(file, content));
}

using quobe::test::fake_environment;

struct FolderCase {
  std::string name;
  std::map<std::string, std::string, std::less<>> env;
  std::optional<std::string> data_home;  // none: an error
};

// Lets gtest print a failing case by its name.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UserDataHome : public ::testing::TestWithParam<FolderCase> {};

TEST_P(UserDataHome, ResolvesFromTheEnvironment) {
  const auto& c = GetParam();
  const auto env = fake_environment(c.env);
  auto home = user_data_home(env);
  auto data = app_data_folder(env, "app.quobe.tracker");
  auto games = game_user_folders(env);
  // With no usable home, all three resolvers fail together and the home error carries the message.
  if (!c.data_home) {
    ASSERT_FALSE(home);
    EXPECT_FALSE(data);
    EXPECT_FALSE(games);
    EXPECT_EQ(home.error(),
              "The home folder is unknown: neither XDG_DATA_HOME nor HOME names one.");
    return;
  }
  ASSERT_TRUE(home) << home.error();
  EXPECT_EQ(*home, std::filesystem::path(*c.data_home));
  EXPECT_EQ(*data, std::filesystem::path(*c.data_home) / "app.quobe.tracker");
  // Game folders resolve to the data home itself.
  EXPECT_EQ(*games, *home);
}

// A set, absolute XDG_DATA_HOME wins, and an empty or relative one falls back to HOME plus
// .local/share. Without a usable XDG_DATA_HOME, a relative, empty or missing HOME is an error.
INSTANTIATE_TEST_SUITE_P(
    Folders, UserDataHome,
    ::testing::Values(
        FolderCase{"XdgDataHome", {{"XDG_DATA_HOME", "/data/p"}, {"HOME", "/home/p"}}, "/data/p"},
        FolderCase{"HomeOnly", {{"HOME", "/home/p"}}, "/home/p/.local/share"},
        FolderCase{"EmptyXdgDataHome",
                   {{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}},
                   "/home/p/.local/share"},
        FolderCase{"RelativeXdgDataHome",
                   {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/p"}},
                   "/home/p/.local/share"},
        FolderCase{"NothingSet", {}, std::nullopt},
        FolderCase{"RelativeHome", {{"HOME", "home/p"}}, std::nullopt},
        FolderCase{"EmptyHome", {{"XDG_DATA_HOME", ""}, {"HOME", ""}}, std::nullopt}),
    [](const auto& test) { return test.param.name; });

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission and special bits and drops the file-type bits, so 0700 compares directly.
  return info.st_mode & 07777;
}

TEST(CreatePrivateFolder, CreatesParentsAndTheFolderOwnerOnly) {
  TempFolder temp;
  const mode_t old_mask = ::umask(0277);  // would leave the owner unable to write or enter
  auto created = create_private_folder(temp.path() / "share" / "app.quobe.tracker");
  // An empty last component gives a trailing slash, which must still create "other".
  auto with_slash = create_private_folder(temp.path() / "other" / "");
  ::umask(old_mask);

  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(with_slash) << with_slash.error();
  // 0700 despite the 0277 umask, so the mode is set regardless of the umask.
  EXPECT_EQ(mode_of(temp.path() / "share" / "app.quobe.tracker"), 0700u);
  EXPECT_EQ(mode_of(temp.path() / "other"), 0700u);
}

// A folder made by an older version, or by hand, with a mode that lets others in: what it holds
// stays, the others are shut out.
TEST(CreatePrivateFolder, MakesAnExistingFolderPrivate) {
  TempFolder temp;
  const auto folder = temp.path() / "app.quobe.tracker";
  // 0500 leaves even the owner unable to write, and must still end up 0700.
  for (const mode_t mode : {0755, 0777, 0700, 0500}) {
    // Each round makes the folder writable before queue.json goes in, then gives it the mode under
    // test.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    put(temp / "app.quobe.tracker/queue.json", "[]");
    ::chmod(folder.c_str(), mode);

    ASSERT_TRUE(create_private_folder(folder)) << std::oct << mode;
    EXPECT_EQ(mode_of(folder), 0700u) << std::oct << mode;
    // The folder's contents survive the mode change.
    EXPECT_TRUE(std::filesystem::exists(folder / "queue.json")) << std::oct << mode;
  }
}

TEST(CreatePrivateFolder, FailsWhenAFileIsInTheWay) {
  TempFolder temp;
  put(temp / "app.quobe.tracker", "not a folder");
  put(temp / "blocked", "a file where a parent should be");

  auto in_place = create_private_folder(temp.path() / "app.quobe.tracker");
  ASSERT_FALSE(in_place);
  // A file at the folder's own name and a file in place of a parent give different messages.
  EXPECT_NE(in_place.error().find("something other than a folder"), std::string::npos);

  auto as_parent = create_private_folder(temp.path() / "blocked" / "app.quobe.tracker");
  ASSERT_FALSE(as_parent);
  EXPECT_NE(as_parent.error().find("Couldn't create the folder"), std::string::npos);
}

}  // namespace
}  // namespace quobe::platform
