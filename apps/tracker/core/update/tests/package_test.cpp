// Unpacking an update package and switching the install tree, on made-up packages and trees.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/config/config.hpp"
#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/minisign.hpp"
#include "quobe/tracker/update_package.hpp"
#include "update_fixture.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using Kind = test::PackageEntry::Kind;
using quobe::test::read_file;
using quobe::test::TempFolder;
using quobe::test::write_file;
using test::make_package;
using test::names_in;
using test::PackageEntry;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// An executable bin/quobe with mode 0755, the one thing install_version requires ("holds no
// program bin/quobe" otherwise). Cases put it beside a bad entry so the refusal comes from that
// entry alone.
const PackageEntry program{"bin/quobe", "#!/bin/sh\n", Kind::file, 0755};


// symlink_status reads a link's own bits rather than its target's, and only the permission bits
// are compared, not the file type.
fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// A root is found only from an absolute path shaped <root>/versions/<version>/bin/quobe; the root
// is the folder holding versions.
TEST(InstallRoot, IsTheFolderAboveVersions) {
  EXPECT_EQ(install_root_of("/opt/quobe/versions/0.7.1/bin/quobe").value(), "/opt/quobe");
  EXPECT_EQ(install_place_of("/opt/quobe/versions/0.7.1/bin/quobe").value(), (InstallPlace{"/opt/quobe", "0.7.1"}));
  // Each path misses one part of that shape: no versions folder, reached through current, no bin
  // folder, relative, or a program not named quobe.
  for (const fs::path elsewhere : {"/usr/bin/quobe", "/opt/quobe/current/bin/quobe", "/opt/quobe/versions/0.7.1/quobe",
                                 "versions/0.7.1/bin/quobe", "/opt/quobe/versions/0.7.1/bin/other"}) {
    const auto root = install_root_of(elsewhere);
    ASSERT_FALSE(root) << elsewhere;
    EXPECT_THAT(root.error(), HasSubstr("isn't installed in a folder that it can update")) << elsewhere;
  }
}

// A launch of <tree>/current/bin/quobe names the tree the player uses, also where its links lead
// elsewhere; the version is the folder of the program that runs.
TEST(InstallRoot, IsTheTreeThePlayerStartedItFrom) {
  // The running program sits in a different tree from most started paths, so each case shows which
  // tree wins.
  const fs::path running = "/srv/other/versions/0.7.1/bin/quobe";
  struct Case {
    fs::path started;
    fs::path root;
  };
  // A started path of <tree>/current/bin/quobe or <tree>/versions/<v>/bin/quobe picks that tree,
  // even with "." and doubled slashes. An empty, foreign, wrongly named or relative one falls back
  // to the running tree. The version always comes from the running path, so starting from 0.6.0
  // still yields 0.7.1.
  for (const Case& c : {Case{"/opt/quobe/current/bin/quobe", "/opt/quobe"},
                        Case{"/opt/quobe/./current//bin/quobe", "/opt/quobe"},
                        Case{"/opt/quobe/versions/0.6.0/bin/quobe", "/opt/quobe"},
                        Case{"", "/srv/other"},
                        Case{"/usr/bin/quobe", "/srv/other"},
                        Case{"/opt/quobe/current/bin/other", "/srv/other"},
                        Case{"current/bin/quobe", "/srv/other"}}) {
    EXPECT_EQ(install_place_of(running, c.started).value(), (InstallPlace{c.root, "0.7.1"})) << c.started;
  }
  // A good started path can't rescue a running program that lies outside any tree.
  EXPECT_FALSE(install_place_of("/usr/bin/quobe", "/opt/quobe/current/bin/quobe"));
}

TEST(UnpackPackage, WritesFilesAndFoldersWithPlainModes) {
  TempFolder temp;
  // Archive modes include 0700, 0777, set-user-id 04777, 0600 and 0666, and paths with "./", "//"
  // and "." segments that must name the same places as plain paths.
  const std::string package = make_package({
      {"./", "", Kind::folder, 0700},
      {"./bin/", "", Kind::folder, 0777},
      {"./bin/quobe", "program", Kind::file, 04777},
      {"share/quobe/plugin/quobe-telemetry.so", "plug-in", Kind::file, 0600},  // folders not listed
      {"share//quobe/./notes.txt", "notes", Kind::file, 0666},
  });
  // The target folder doesn't exist yet: unpack_package makes it.
  const fs::path folder = temp / "new";
  ASSERT_TRUE(unpack_package(package, folder));
  EXPECT_EQ(read_file(folder / "bin/quobe"), "program");
  EXPECT_EQ(read_file(folder / "share/quobe/plugin/quobe-telemetry.so"), "plug-in");
  EXPECT_EQ(read_file(folder / "share/quobe/notes.txt"), "notes");
  // Modes are not taken from the archive: folders and executables become 0755 and other files
  // 0644. So 04777 gives 0755 and 0600 gives 0644. Unlisted folders such as share/quobe/plugin get
  // 0755 too.
  const auto rwxr_xr_x = fs::perms(0755);
  const auto rw_r_r = fs::perms(0644);
  EXPECT_EQ(mode_of(folder), rwxr_xr_x);
  EXPECT_EQ(mode_of(folder / "bin"), rwxr_xr_x);
  EXPECT_EQ(mode_of(folder / "share/quobe"), rwxr_xr_x);
  EXPECT_EQ(mode_of(folder / "bin/quobe"), rwxr_xr_x);  // no set-user-id bit survives
  EXPECT_EQ(mode_of(folder / "share/quobe/plugin/quobe-telemetry.so"), rw_r_r);
  EXPECT_EQ(mode_of(folder / "share/quobe/notes.txt"), rw_r_r);
}

TEST(UnpackPackage, RefusesEntriesThatLeaveTheFolderOrAreNoPlainFiles) {
  struct Case {
    std::string name;
    std::vector<PackageEntry> entries;
    std::string error;
    // Default limits unless a case sets one field, as the size and count cases do.
    PackageLimits limits{};
  };
  // Most cases fail on an entry after program, so refusal is checked on the offending entry; the
  // last one fails because bin is a file when bin/quobe needs it as a folder.
  const std::vector<Case> cases{
      {"an absolute path", {program, {"/tmp/quobe-evil", "x"}}, "\"/tmp/quobe-evil\" has an absolute path"},
      {"a climb out", {program, {"../evil", "x"}}, "\"../evil\" leads out of its folder"},
      {"a climb out further down", {program, {"bin/../../evil", "x"}}, "leads out of its folder"},
      {"a folder out", {{"../evil/", "", Kind::folder, 0755}}, "leads out of its folder"},
      {"a link out", {program, {"bin/evil", "../../../evil", Kind::symlink}}, "\"bin/evil\" is a link"},
      {"a link inside", {program, {"bin/quobe2", "quobe", Kind::symlink}}, "is a link"},
      {"a hard link", {program, {"bin/evil", "bin/quobe", Kind::hardlink}}, "is a link"},
      {"a pipe", {program, {"bin/pipe", "", Kind::fifo}}, "\"bin/pipe\" is neither a file nor a folder"},
      {"a file too large", {program, {"big", std::string(101, 'x')}}, "\"big\" is larger than 100 bytes",
       PackageLimits{.max_file_bytes = 100}},
      {"too much in all", {program, {"a", std::string(60, 'x')}, {"b", std::string(60, 'x')}},
       "unpacks to more than 100 bytes", PackageLimits{.max_total_bytes = 100}},
      {"too many entries", {program, {"a", "x"}, {"b", "x"}}, "holds more than 2 entries",
       PackageLimits{.max_entries = 2}},
      {"a file where a folder must go", {{"bin", "x"}, program}, "couldn't create"},
  };
  // A fresh folder per case, so nothing one case writes can make the next pass or fail.
  for (const Case& c : cases) {
    TempFolder temp;
    const auto unpacked = unpack_package(make_package(c.entries), temp / "new", c.limits);
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_THAT(unpacked.error(), HasSubstr(c.error)) << c.name;
    // After a refusal the temp folder holds only the target; no entry was written beside it.
    EXPECT_THAT(names_in(temp.path()), UnorderedElementsAre("new")) << c.name;
    // The absolute-path entry must not have been written at its absolute place.
    EXPECT_FALSE(fs::exists("/tmp/quobe-evil")) << c.name;
  }
}

TEST(UnpackPackage, RefusesWhatIsNoGzipCompressedTar) {
  // A tar without gzip, bytes that start like gzip but aren't, no bytes at all, and a real package
  // cut to its first 100 bytes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a plain tar", make_package({program}, false)},
      {"garbage", std::string("\x1f\x8b\x08 not really gzip", 20)},
      {"nothing", ""},
      {"a cut-off package", make_package({program, {"data", std::string(50000, 'd')}}).substr(0, 100)},
  };
  for (const auto& [name, package] : cases) {
    TempFolder temp;
    const auto unpacked = unpack_package(package, temp / "new");
    ASSERT_FALSE(unpacked) << name;
    // Every one of these causes gives the same message.
    EXPECT_THAT(unpacked.error(), HasSubstr("the package can't be unpacked")) << name;
  }
}

// A tree with version 0.7.1 installed and in use, and an older 0.6.0 and a cut-off install left over.
class InstallTreeTest : public ::testing::Test {
 protected:
  // Each version's bin/quobe holds its own version string, so running() tells which version
  // current leads to. .incoming-0.9.0 and notes are folders that aren't installed versions.
  void SetUp() override {
    for (const char* version : {"0.6.0", "0.7.1"}) {
      fs::create_directories(root() / "versions" / version / "bin");
      write_file(root() / "versions" / version / "bin/quobe", version);
    }
    fs::create_directories(root() / "versions/.incoming-0.9.0");
    fs::create_directories(root() / "versions/notes");
    // current must exist before each test, pointing at 0.7.1.
    ASSERT_TRUE(switch_current(root(), "0.7.1"));
  }
  const fs::path& root() const { return temp_.path(); }
  // Reads the program through the current link, which yields the version it leads to.
  std::string running() const { return read_file(root() / "current/bin/quobe"); }

  TempFolder temp_;
};

// The install puts the new version beside the one in use and leaves `current` where it was: the
// new version switches it once it runs. A roll-back takes the new version away whether it had
// switched `current` or not.
TEST_F(InstallTreeTest, InstallsBesideTheVersionInUseAndKeepsThePreviousOne) {
  // current is written relative to the root.
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
  const auto installed = install_version(root(), "0.8.0", make_package({{"bin/quobe", "0.8.0", Kind::file, 0755}}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->folder, root() / "versions/0.8.0");
  // previous records the version current led to at install time; roll_back goes back to it when
  // given no version.
  EXPECT_EQ(installed->previous, "0.7.1");
  EXPECT_EQ(read_file(root() / "versions/0.8.0/bin/quobe"), "0.8.0");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
  EXPECT_EQ(running(), "0.7.1");

  // Both passes install 0.8.0 again over the existing folder; only the second switches current to
  // it before the roll-back.
  for (const bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "switched" : "not switched");
    const auto again = install_version(root(), "0.8.0", make_package({{"bin/quobe", "0.8.0", Kind::file, 0755}}));
    ASSERT_TRUE(again) << again.error();
    if (switched) {
      ASSERT_TRUE(switch_current(root(), "0.8.0"));
      EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.8.0");  // relative: the tree can move
      EXPECT_EQ(running(), "0.8.0");
      EXPECT_EQ(current_version(root()).value(), "0.8.0");
    }
    // Listed versions stay, and notes stays because it isn't a version; 0.6.0 goes in both passes
    // and .incoming-0.9.0 in the first.
    remove_other_versions(root(), std::vector<std::string>{"0.8.0", "0.7.1"});
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.8.0", "0.7.1", "notes"));

    // One roll-back: current points at the previous version, and the new one goes.
    roll_back(root(), *again);
    // With no version given, roll_back returns current to again->previous, 0.7.1, whether or not
    // current had been switched.
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
    EXPECT_EQ(running(), "0.7.1");
    EXPECT_FALSE(fs::exists(root() / "versions/0.8.0"));
  }
}

// `current` as a player may write it by hand, and where it may lead.
TEST_F(InstallTreeTest, ReadsCurrentHoweverItIsWritten) {
  // A second tree with its own 0.7.1, so current can lead out of the root to a folder that looks
  // right.
  TempFolder elsewhere;
  fs::create_directories(elsewhere / "versions/0.7.1");
  const std::string versions = (root() / "versions").string();
  // Errors name resolved paths, so the expected texts use the canonical forms of both folders.
  const std::string away = fs::canonical(elsewhere.path()).string();
  const std::string here = fs::canonical(root()).string();
  struct Case {
    fs::path target;
    std::optional<std::string> version;
    std::string error{};
  };
  // Accepted targets are relative or absolute, with trailing slash, ".", "//" or "..", and need
  // not exist. Refused are those that don't resolve to a direct child of root/versions: another
  // tree, the root's parent, versions itself, a folder inside a version.
  const std::vector<Case> cases{
      {"versions/0.7.1", "0.7.1"},
      {"versions/0.7.1/", "0.7.1"},
      {"./versions//0.7.1", "0.7.1"},
      {"versions/../versions/0.7.1", "0.7.1"},
      {root() / "versions/0.7.1/", "0.7.1"},
      {"versions/0.5.0", "0.5.0"},  // gone meanwhile: still the version it names
      {"versions/0.5.0/", "0.5.0"},
      {root() / "versions/0.5.0/", "0.5.0"},
      {elsewhere / "versions/0.7.1", std::nullopt, away + "/versions/0.7.1, not to a version in " + versions},
      {"..", std::nullopt, fs::path(here).parent_path().string() + ", not to a version in " + versions},
      {"versions", std::nullopt, here + "/versions, not to a version in " + versions},
      {"versions/0.7.1/bin", std::nullopt, here + "/versions/0.7.1/bin, not to a version in " + versions},
  };
  for (const Case& c : cases) {
    // Each case replaces the link made by the one before.
    fs::remove(root() / "current");
    fs::create_directory_symlink(c.target, root() / "current");
    const auto read = current_version(root());
    if (c.version) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, c.version) << c.target;
    } else {
      ASSERT_FALSE(read) << c.target;
      EXPECT_EQ(read.error(), (root() / "current").string() + " leads to " + c.error) << c.target;
    }
  }
  fs::remove(root() / "current");
  // No current at all is not an error: the result holds no version.
  EXPECT_EQ(current_version(root()).value(), std::nullopt);
  fs::create_directory(root() / "current");
  // A real folder named current is refused like a stray link.
  EXPECT_EQ(current_version(root()).error(), (root() / "current").string() + " isn't a link to a version in " + versions);
}

// After a new version that didn't start, `current` goes back to the version that ran, whatever it
// pointed at before.
TEST_F(InstallTreeTest, ARollBackGoesBackToTheVersionItIsGiven) {
  const auto installed = install_version(root(), "0.8.0", make_package({{"bin/quobe", "0.8.0", Kind::file, 0755}}));
  ASSERT_TRUE(installed) << installed.error();
  // The version given wins over installed->previous, which is 0.7.1.
  roll_back(root(), *installed, "0.6.0");
  EXPECT_EQ(running(), "0.6.0");
  EXPECT_FALSE(fs::exists(root() / "versions/0.8.0"));
}

TEST_F(InstallTreeTest, RemembersTheVersionsThatDidNotStart) {
  EXPECT_THAT(versions_that_did_not_start(root()), ::testing::IsEmpty());
  // 0.8.0 noted twice is kept once, and versions stay in the order first noted.
  for (const char* version : {"0.8.0", "0.8.0", "0.9.0"}) ASSERT_TRUE(note_did_not_start(root(), version));
  EXPECT_THAT(versions_that_did_not_start(root()), ::testing::ElementsAre("0.8.0", "0.9.0"));
  EXPECT_EQ(read_file(root() / "did-not-start"), "0.8.0\n0.9.0\n");
  // Removing versions leaves this record alone.
  remove_other_versions(root(), std::vector<std::string>{"0.7.1"});
  EXPECT_THAT(versions_that_did_not_start(root()), ::testing::ElementsAre("0.8.0", "0.9.0"));
}

// The file as an editor or another program may have left it: either line end, and any size. Only
// its start is read (a file of 1 GiB costs no more than a small one), and a line that the limit cuts
// off names no version.
TEST_F(InstallTreeTest, ReadsTheVersionsThatDidNotStartHoweverTheFileWasLeft) {
  const std::size_t limit = did_not_start_max_bytes;
  // limit - 12 '#' plus a line feed makes limit - 11 bytes. Adding "0.9.0\n" reaches limit - 5,
  // and "0.9.1\n" reaches limit + 1, so 0.9.1's line end falls past the limit and that line names
  // no version.
  const std::string filler = std::string(limit - 12, '#') + "\n";  // a long line, taken for one version
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t grown_to = 0;  // the file is then made this long (the rest reads as zero bytes)
    std::vector<std::string> versions;
  };
  // The last two cases total exactly limit bytes: limit - 11 + 6 + 5, and limit - 11 + 7 + 4.
  const std::vector<Case> cases{
      {"line feeds", "0.8.0\n0.9.0\n", 0, {"0.8.0", "0.9.0"}},
      {"carriage returns and line feeds", "0.8.0\r\n0.9.0\r\n", 0, {"0.8.0", "0.9.0"}},
      {"no end to the last line", "0.8.0\r\n0.9.0", 0, {"0.8.0", "0.9.0"}},
      {"empty lines", "\n\r\n0.8.0\n\n", 0, {"0.8.0"}},
      {"1 GiB", "0.8.0\r\n0.9.0\n", std::uint64_t{1} << 30, {"0.8.0", "0.9.0"}},
      {"a version cut off at the limit", filler + "0.9.0\n0.9.1\n", 0, {filler.substr(0, filler.size() - 1), "0.9.0"}},
      {"exactly at the limit, with no end to the last line", filler + "0.9.0\n0.9.1", 0,
       {filler.substr(0, filler.size() - 1), "0.9.0", "0.9.1"}},
      {"exactly at the limit, its last line ended", filler + "0.9.0\r\n0.9\n", 0,
       {filler.substr(0, filler.size() - 1), "0.9.0", "0.9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root() / "did-not-start", c.text);
    // The zero bytes after the text form one line with no end within the limit, so they add no
    // version.
    if (c.grown_to > 0) fs::resize_file(root() / "did-not-start", c.grown_to);
    EXPECT_EQ(versions_that_did_not_start(root()), c.versions);
  }

  // Noting one more keeps the file within the limit: the oldest go.
  write_file(root() / "did-not-start", filler + "0.9.0\r\n");
  // A version already noted leaves the file byte for byte, its \r\n included.
  ASSERT_TRUE(note_did_not_start(root(), "0.9.0"));
  EXPECT_EQ(read_file(root() / "did-not-start"), filler + "0.9.0\r\n") << "a version noted already";
  // The file is limit - 4 bytes; adding "0.9.10\n" (7 bytes) would make limit + 3, so the oldest
  // line, the filler, goes. What stays is rewritten with line feeds.
  ASSERT_TRUE(note_did_not_start(root(), "0.9.10"));
  EXPECT_EQ(read_file(root() / "did-not-start"), "0.9.0\n0.9.10\n");
  // Only the file's start is read before noting, so the grown zeros are dropped and the rewritten
  // file fits the limit again.
  fs::resize_file(root() / "did-not-start", std::uint64_t{1} << 30);
  ASSERT_TRUE(note_did_not_start(root(), "1.0.0"));
  EXPECT_THAT(versions_that_did_not_start(root()), ::testing::ElementsAre("0.9.0", "0.9.10", "1.0.0"));
  EXPECT_LE(fs::file_size(root() / "did-not-start"), limit);
}

TEST_F(InstallTreeTest, AFailedInstallLeavesTheTreeAsItWas) {
  struct Case {
    std::string name;
    std::string package;
    std::string error;
  };
  // A program with mode 0644 counts as no program, like one that is missing.
  const std::vector<Case> cases{
      {"no program", make_package({{"bin/other", "x", Kind::file, 0755}}), "holds no program bin/quobe"},
      {"a program that can't run", make_package({{"bin/quobe", "x", Kind::file, 0644}}), "holds no program"},
      {"an entry out of the folder", make_package({program, {"../../evil", "x"}}), "leads out of its folder"},
      {"a damaged package", "not a package", "can't be unpacked"},
  };
  for (const Case& c : cases) {
    const auto installed = install_version(root(), "0.8.0", c.package);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_THAT(installed.error(), HasSubstr(c.error)) << c.name;
    // After each failure current still leads to 0.7.1, and versions holds exactly what SetUp made,
    // .incoming-0.9.0 included: no 0.8.0 folder.
    EXPECT_EQ(running(), "0.7.1") << c.name;
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.6.0", "0.7.1", "notes", ".incoming-0.9.0"))
        << c.name;
    // The climbing entry must not have been written into the folder above the tree either.
    EXPECT_FALSE(fs::exists(root().parent_path() / "evil")) << c.name;
  }
}

TEST_F(InstallTreeTest, ReplacesWhatAnEarlierTryLeftOfTheSameVersion) {
  // A 0.8.0 folder from an earlier try holds a file the package doesn't have, and a current.new
  // link is left over.
  fs::create_directories(root() / "versions/0.8.0/bin");
  write_file(root() / "versions/0.8.0/bin/stale", "stale");
  fs::create_directory_symlink("versions/0.6.0", root() / "current.new");  // a switch cut off
  ASSERT_TRUE(install_version(root(), "0.8.0", make_package({{"bin/quobe", "0.8.0", Kind::file, 0755}})));
  EXPECT_EQ(read_file(root() / "versions/0.8.0/bin/quobe"), "0.8.0");
  // The old folder is replaced as a whole, not unpacked over, so the stale file is gone.
  EXPECT_FALSE(fs::exists(root() / "versions/0.8.0/bin/stale"));
  ASSERT_TRUE(switch_current(root(), "0.8.0"));
  EXPECT_EQ(running(), "0.8.0");
  // symlink_status tests the link itself, so this holds even if current.new's target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "current.new")));

  // The version that starts now is never unpacked over.
  const auto again = install_version(root(), "0.8.0", make_package({program}));
  ASSERT_FALSE(again);
  // current now leads to 0.8.0, so installing 0.8.0 again is refused and current stays where it
  // was.
  EXPECT_THAT(again.error(), HasSubstr("already the one that starts"));
  EXPECT_EQ(running(), "0.8.0");
}

// Each step of the switch made to fail, as it fails for an ordinary user whom the system refuses:
// the versions folder is theirs, the root (where `current` is switched) is not.
class SwitchFailureTest : public InstallTreeTest {
 protected:
  void SetUp() override {
    InstallTreeTest::SetUp();
    // Giving files away needs an effective user id of 0; other users skip these tests.
    if (::geteuid() != 0) GTEST_SKIP() << "cannot give files away here";
    // Only versions and what it holds go to nobody; the root stays root's, so the ordinary user
    // can unpack but not always switch current.
    give_to_nobody(root() / "versions");
  }
  // lchown gives away each link itself rather than what it leads to.
  static void give_to_nobody(const fs::path& folder) {
    const auto give = [](const fs::path& path) {
      ASSERT_EQ(::lchown(path.c_str(), quobe::test::nobody, quobe::test::nobody), 0) << path;
    };
    give(folder);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) give(entry.path());
  }
  const std::string package_ = make_package({{"bin/quobe", "0.8.0", Kind::file, 0755}});
};

TEST_F(SwitchFailureTest, CurrentStaysOnTheVersionItPointedAt) {
  struct Case {
    std::string name;
    fs::perms root_mode;
    bool leftover;  // a current.new of someone else's that cannot go
  };
  const std::vector<Case> cases{
      {"a root that became read-only: no new link", fs::perms(0755), false},
      // Anyone may add a link to a sticky root, but only root may replace root's `current`.
      {"the new link made, the rename refused", fs::perms(01777), false},
      {"a leftover current.new that can't be removed", fs::perms(01777), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0755 on a root-owned root bars creating current.new. With sticky 01777 the link can be made
    // but not renamed over root's current, nor can root's leftover current.new be removed.
    fs::permissions(root(), c.root_mode);
    // Made before becoming the ordinary user, so root owns it.
    if (c.leftover) fs::create_directory_symlink("versions/0.6.0", root() / "current.new");
    // Declared outside the block so the result outlives the ordinary user.
    tl::expected<void, std::string> switched;
    {
      quobe::test::AsOrdinaryUser user;
      ASSERT_TRUE(user.ordinary());
      // Installing succeeds as the ordinary user since versions belongs to nobody; only the switch
      // fails.
      ASSERT_TRUE(install_version(root(), "0.8.0", package_));
      switched = switch_current(root(), "0.8.0");
    }
    ASSERT_FALSE(switched);
    EXPECT_THAT(switched.error(), HasSubstr("couldn't switch"));
    EXPECT_EQ(running(), "0.7.1");
    EXPECT_THAT(names_in(root() / "versions"),
                UnorderedElementsAre("0.6.0", "0.7.1", "0.8.0", "notes", ".incoming-0.9.0"));
    // The cases share one tree, so 0.8.0 and any current.new are cleared before the next case.
    fs::remove_all(root() / "versions/0.8.0");
    // A failed switch leaves no current.new of its own, and a leftover it can't remove stays.
    EXPECT_EQ(fs::exists(fs::symlink_status(root() / "current.new")), c.leftover);
    fs::remove(root() / "current.new");
  }
}

TEST_F(SwitchFailureTest, ARollBackThatCannotSwitchBackKeepsTheNewVersion) {
  const auto installed = install_version(root(), "0.8.0", package_);
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_TRUE(switch_current(root(), "0.8.0"));
  // 0.8.0 now belongs to nobody, so only the switch back, in the root-owned root, can fail.
  give_to_nobody(root() / "versions/0.8.0");
  {
    quobe::test::AsOrdinaryUser user;
    ASSERT_TRUE(user.ordinary());
    roll_back(root(), *installed);
  }
  // The roll-back couldn't point current back at 0.7.1, so current still leads to 0.8.0.
  EXPECT_EQ(running(), "0.8.0");
}

// The package that `make package` builds (cmake/QuobePackage.cmake) is one the updater installs:
// a small project with the same packaging settings stands in for the tracker's install rules.
TEST_F(InstallTreeTest, InstallsThePackageThatCPackBuilds) {
  // The source folder supplies the packaging module and the signing script.
  const char* source_dir = std::getenv("QUOBE_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr) << "QUOBE_SOURCE_DIR names the project's source folder";
  TempFolder project;
  fs::create_directories(project / "src");
  write_file(project / "src/quobe", "0.8.0");
  // The project includes QuobePackage from the source tree's cmake folder, so its package has the
  // tracker's layout and name.
  write_file(project / "src/CMakeLists.txt",
             fmt::format("cmake_minimum_required(VERSION 3.25)\n"
                         "project(quobe VERSION 0.8.0 LANGUAGES NONE)\n"
                         "install(PROGRAMS quobe DESTINATION bin)\n"
                         "install(FILES CMakeLists.txt DESTINATION share/quobe)\n"
                         "list(APPEND CMAKE_MODULE_PATH \"{}/cmake\")\n"
                         "include(QuobePackage)\n",
                         source_dir));
  const std::string build = (project / "build").string();
  // std::system gives 0 only if configuring and cpack both succeed, as they are joined by &&.
  ASSERT_EQ(std::system(fmt::format("cmake -S '{}' -B '{}' >/dev/null 2>&1 && cd '{}' && cpack >/dev/null 2>&1",
                                    (project / "src").string(), build, build)
                            .c_str()),
            0);

  // The file name comes from the project's name and version set above.
  const fs::path package = project / "build/quobe-0.8.0-linux-x86_64.tar.gz";
  const auto installed = install_version(root(), "0.8.0", read_file(package));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(root() / "versions/0.8.0/bin/quobe"), "0.8.0");
  EXPECT_TRUE(fs::exists(root() / "versions/0.8.0/share/quobe/CMakeLists.txt"));

  // The release steps sign it for the version in its name (scripts/sign-package).
  test::MinisignKeys keys;
  // The script reads the secret key from the keys' file and writes <package>.minisig beside the
  // package.
  ASSERT_EQ(std::system(fmt::format("'{}/scripts/sign-package' '{}' '{}' >/dev/null 2>&1", source_dir,
                                    package.string(), keys.secret_file().string())
                            .c_str()),
            0);
  const auto key = config::read_update_key(keys.pubkey());
  ASSERT_TRUE(key);
  const auto comment = verify_minisign(*key, read_file(package.string() + ".minisig"), read_file(package));
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_THAT(*comment, ::testing::StartsWith("timestamp:"));
  // The trusted comment carries the file name and a version field after the timestamp, so
  // signed_version finds exactly one version: 0.8.0.
  EXPECT_THAT(*comment, ::testing::EndsWith("\tfile:quobe-0.8.0-linux-x86_64.tar.gz\tversion:0.8.0"));
  EXPECT_EQ(signed_version(*comment), "0.8.0");
}

}  // namespace
}  // namespace quobe::tracker
