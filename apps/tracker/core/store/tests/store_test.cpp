#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/store.hpp"

namespace fs = std::filesystem;
namespace json = quobe::json;
using quobe::tracker::Prefs;

namespace {

using quobe::test::read_file;
using quobe::test::write_file;

const char* const default_prefs_json =
    "{\n"
    "  \"tray_notice_seen\": false,\n"
    "  \"quiet_jobs\": false,\n"
    "  \"quiet_discord\": false,\n"
    "  \"tester\": false,\n"
    "  \"testing_copy\": null\n"
    "}";

TEST(TmpPath, ReplacesTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/queue.json", "/data/queue.tmp"},
      {"/data/current-job.json", "/data/current-job.tmp"},
      {"/data/a.b.json", "/data/a.b.tmp"},
      {"/data/noext", "/data/noext.tmp"},
      {"/data/.hidden", "/data/.hidden.tmp"},
      {"/data/trailing.", "/data/trailing.tmp"},
      {"prefs.json", "prefs.tmp"},
  };
  for (const auto& [target, tmp] : cases) EXPECT_EQ(quobe::tracker::tmp_path(target), fs::path(tmp)) << target;
}

class StoreTest : public ::testing::Test {
 protected:
  quobe::test::TempFolder folder_;
};

TEST_F(StoreTest, WriteStoreFileReplacesTheTargetWhole) {
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");
  ASSERT_TRUE(quobe::tracker::write_store_file(target, "[]").has_value());
  EXPECT_EQ(read_file(target), "[]");
  EXPECT_FALSE(fs::exists(folder_ / "queue.tmp"));
}

// The rename is flushed to the disk too: the folder is synced once the new content is in place,
// and so is a deletion.
TEST_F(StoreTest, TheFolderIsSyncedAfterTheRenameAndTheDelete) {
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");
  std::vector<std::string> seen;
  quobe::platform::observe_folder_syncs([&](const fs::path& folder) {
    seen.push_back(folder.string() + ": " + (fs::exists(target) ? read_file(target) : "<none>"));
  });
  ASSERT_TRUE(quobe::tracker::write_store_file(target, "[]").has_value());
  ASSERT_TRUE(quobe::tracker::delete_store_file(target).has_value());
  ASSERT_TRUE(quobe::tracker::delete_store_file(target).has_value()) << "not there: nothing to flush";
  quobe::platform::observe_folder_syncs({});
  const std::string folder = folder_.path().string();
  EXPECT_EQ(seen, (std::vector<std::string>{folder + ": []", folder + ": <none>"}));
}

TEST_F(StoreTest, AFailedWriteLeavesTheTargetAsItWas) {
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");

  // The temporary file cannot be created.
  fs::create_directories(folder_ / "queue.tmp" / "in-the-way");
  auto failed = quobe::tracker::write_store_file(target, "[new]");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::is_a_directory);
  EXPECT_EQ(failed.error().message(), "Is a directory");
  EXPECT_EQ(read_file(target), "[old]");

  // The rename fails: the temporary file stays, the target is untouched.
  const fs::path blocked = folder_ / "current-job.json";
  fs::create_directories(blocked / "in-the-way");
  EXPECT_FALSE(quobe::tracker::write_store_file(blocked, "{}").has_value());
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(read_file(folder_ / "current-job.tmp"), "{}");

  // A missing folder.
  auto missing = quobe::tracker::write_store_file(folder_ / "gone" / "auth.json", "{}");
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST_F(StoreTest, ContentWrittenInPiecesReplacesTheTargetWhole) {
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");
  std::string expected;
  auto content = [&expected](json::ByteSink& out) {
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = "piece " + std::to_string(i) + "\n";
      out.write(piece);
      expected += piece;
    }
  };
  ASSERT_TRUE(quobe::tracker::write_store_file(target, content).has_value());
  EXPECT_EQ(read_file(target), expected);
  EXPECT_FALSE(fs::exists(folder_ / "queue.tmp"));
}

// The disk fills up in the middle of the content: the save fails with that error and the target
// keeps what it had.
TEST_F(StoreTest, APieceThatCannotBeWrittenFailsTheSave) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill";
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");
  fs::create_symlink("/dev/full", folder_ / "queue.tmp");
  int pieces = 0;
  auto failed = quobe::tracker::write_store_file(target, [&pieces](json::ByteSink& out) {
    for (; pieces < 100; ++pieces) out.write("more");
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::no_space_on_device);
  EXPECT_EQ(pieces, 100);  // the content ran to its end, its pieces went nowhere
  EXPECT_EQ(read_file(target), "[old]");
}

// Every store file holds something of the player's, whatever the umask: owner only from the
// start, also over a temporary file or a target left behind with a wider mode.
TEST_F(StoreTest, StoreFilesAreOwnerOnlyFromTheStart) {
  const mode_t old_mask = ::umask(0);
  for (const char* name : {"auth.json", "queue.json", "prefs.json", "current-job.json"}) {
    const fs::path target = folder_ / name;
    write_file(quobe::tracker::tmp_path(target), "stale");
    fs::permissions(quobe::tracker::tmp_path(target), fs::perms(0644));
    write_file(target, "{}");
    fs::permissions(target, fs::perms(0666));

    EXPECT_TRUE(quobe::tracker::write_store_file(target, R"({"token":"t"})").has_value()) << name;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600)) << name;
    EXPECT_EQ(read_file(target), R"({"token":"t"})") << name;
  }
  ::umask(old_mask);
}

TEST_F(StoreTest, DefaultPrefsFile) {
  EXPECT_EQ(quobe::tracker::load_prefs(folder_.path()), Prefs{});
  ASSERT_TRUE(quobe::tracker::save_prefs(folder_.path(), Prefs{}).has_value());
  EXPECT_EQ(read_file(folder_ / "prefs.json"), default_prefs_json);
}

TEST_F(StoreTest, LoadPrefsReadsWhatItCanAndOtherwiseGivesTheDefaults) {
  Prefs all_true{true, true, true, true, true};
  Prefs tester{false, false, false, true, std::nullopt};
  Prefs copies_off{false, true, false, true, false};
  const std::pair<std::string, Prefs> cases[] = {
      {default_prefs_json, Prefs{}},
      {R"({"tester":true})", tester},
      {R"( {"testing_copy":false,"quiet_jobs":true,"tester":true,"future":{"x":[1]}} )", copies_off},
      {R"({"tray_notice_seen":true,"quiet_jobs":true,"quiet_discord":true,"tester":true,"testing_copy":true})",
       all_true},
      {R"({"tester":true,"testing_copy":null})", tester},
      // anything else gives the defaults
      {R"({"tester":"yes"})", Prefs{}},
      {R"({"tester":true,"tester":true})", Prefs{}},
      {R"({"tester":true} x)", Prefs{}},
      {R"({"tester":true)", Prefs{}},
      {"", Prefs{}},
      {"\xEF\xBB\xBF{\"tester\":true}", Prefs{}},
      {R"([true])", Prefs{}},
  };
  for (const auto& [text, expected] : cases) {
    write_file(folder_ / "prefs.json", text);
    EXPECT_EQ(quobe::tracker::load_prefs(folder_.path()), expected) << text;
    EXPECT_EQ(read_file(folder_ / "prefs.json"), text);  // a broken file is left alone
  }
  EXPECT_EQ(json::parse<Prefs>("5").error().text(),
            "invalid type: integer `5`, expected struct Prefs at line 1 column 1");
}

TEST_F(StoreTest, SavingDropsUnknownKeysAndKeepsAnAbsentChoice) {
  write_file(folder_ / "prefs.json", R"({"quiet_discord":true,"old_key":1})");
  auto saved = quobe::tracker::update_prefs(folder_.path(), [](Prefs& p) { p.tester = true; });
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (Prefs{false, false, true, true, std::nullopt}));
  EXPECT_EQ(read_file(folder_ / "prefs.json"),
            "{\n"
            "  \"tray_notice_seen\": false,\n"
            "  \"quiet_jobs\": false,\n"
            "  \"quiet_discord\": true,\n"
            "  \"tester\": true,\n"
            "  \"testing_copy\": null\n"
            "}");

  auto failed = quobe::tracker::save_prefs(folder_ / "gone", Prefs{});
  EXPECT_EQ(failed.error().message(), "No such file or directory");
}

// Each thread flips its own key; under the shared lock no flip is ever undone by the other
// thread's stale copy of the file.
TEST_F(StoreTest, ConcurrentChangesOfDifferentKeysLoseNothing) {
  constexpr int rounds = 150;
  auto flipper = [this](bool Prefs::*key) {
    bool last = false;
    for (int i = 0; i < rounds; ++i) {
      auto saved = quobe::tracker::update_prefs(folder_.path(), [&](Prefs& p) {
        EXPECT_EQ(p.*key, last);
        p.*key = !(p.*key);
      });
      ASSERT_TRUE(saved.has_value()) << saved.error().message();
      last = (*saved).*key;
    }
  };
  std::thread a(flipper, &Prefs::quiet_jobs);
  std::thread b(flipper, &Prefs::quiet_discord);
  a.join();
  b.join();
  const Prefs end = quobe::tracker::load_prefs(folder_.path());
  EXPECT_FALSE(end.quiet_jobs);  // an even number of flips each
  EXPECT_FALSE(end.quiet_discord);
}

}  // namespace
