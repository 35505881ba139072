#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/fifo.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/store.hpp"

namespace fs = std::filesystem;
namespace json = quobe::json;
using quobe::tracker::Prefs;

namespace {

using quobe::test::read_file;
using quobe::test::write_file;

const std::chrono::system_clock::time_point a_start =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
    std::chrono::minutes{5} + std::chrono::seconds{9};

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

// The disk fills up in the middle of the content (a limit on the size of the files this process
// writes stands in for it): the save fails with that error and the target keeps what it had.
TEST_F(StoreTest, APieceThatCannotBeWrittenFailsTheSave) {
  const fs::path target = folder_ / "queue.json";
  write_file(target, "[old]");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 4096;
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int pieces = 0;
  auto failed = quobe::tracker::write_store_file(target, [&pieces](json::ByteSink& out) {
    for (; pieces < 100; ++pieces) out.write(std::string(100, 'x'));
  });
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::file_too_large);
  EXPECT_EQ(pieces, 100);  // the content ran to its end, its pieces went nowhere
  EXPECT_EQ(read_file(target), "[old]");
}

// Whatever was planted at the temporary name (by someone who could write into the folder, or left
// by another program) is replaced, never written through: a link to a file elsewhere, a second
// name of such a file, a FIFO that nobody reads. The file elsewhere keeps its bytes, and the save
// goes through.
TEST_F(StoreTest, AThingPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
  const fs::path target = folder_ / "queue.json";
  const fs::path tmp = folder_ / "queue.tmp";
  quobe::test::TempFolder elsewhere;
  const fs::path outside = elsewhere / "important.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a symbolic link", [&] { fs::create_symlink(outside, tmp); }},
      {"a link to a file that is not there yet", [&] {
         fs::remove(outside);
         fs::create_symlink(outside, tmp);
       }},
      {"a hard link", [&] { fs::create_hard_link(outside, tmp); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(tmp.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    write_file(outside, "the player's own file");
    write_file(target, "[old]");
    c.plant();
    const bool existed = fs::exists(outside);
    quobe::tracker::StoreResult saved;
    ASSERT_TRUE(quobe::test::returns_in_time([&] { saved = quobe::tracker::write_store_file(target, "[new]"); },
                                             {tmp}, std::chrono::seconds(10)))
        << c.name << ": the save waited on it";
    ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error().message();
    EXPECT_EQ(read_file(target), "[new]") << c.name;
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(fs::hard_link_count(target), 1u) << c.name;
    EXPECT_EQ(fs::exists(outside), existed) << c.name;
    if (existed) {
      EXPECT_EQ(read_file(outside), "the player's own file") << c.name;
    }
    fs::remove(tmp);
  }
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

// At start a prefs.json that cannot be read is set aside with a line before the defaults are used,
// so that the next change of a setting does not write over the player's choices; a missing file
// says nothing, and one that reads stays where it is.
TEST_F(StoreTest, AtStartUnreadablePrefsAreSetAsideWithALine) {
  quobe::tracker::Log log(folder_.path(), quobe::tracker::Log::default_max_bytes, [] { return a_start; });
  const fs::path file = folder_ / "prefs.json";
  const fs::path aside = folder_ / "prefs.unreadable-20260301T080509Z.json";
  auto lines = [&] { return fs::exists(log.file()) ? read_file(log.file()) : std::string(); };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    Prefs expected;
    std::string reason;  // empty: nothing set aside, no line
  };
  const Case cases[] = {
      {"missing", [] {}, Prefs{}, ""},
      {"readable", [&] { write_file(file, R"({"quiet_jobs":true})"); }, Prefs{.quiet_jobs = true}, ""},
      {"cut short", [&] { write_file(file, R"({"quiet_jobs":tru)"); }, Prefs{},
       json::parse<Prefs>(R"({"quiet_jobs":tru)").error().text()},
      {"a text where a flag goes", [&] { write_file(file, R"({"tester":"yes"})"); }, Prefs{},
       json::parse<Prefs>(R"({"tester":"yes"})").error().text()},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, Prefs{}, "it is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Prefs{}, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    c.prepare();
    const std::string before = fs::is_regular_file(file) ? read_file(file) : std::string();
    EXPECT_EQ(quobe::tracker::load_prefs(folder_.path(), log, a_start), c.expected) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(lines(), "") << c.name;
      EXPECT_FALSE(fs::exists(aside)) << c.name;
    } else {
      EXPECT_EQ(lines(), "2026-03-01T08:05:09Z  The settings in prefs.json can't be read (" + c.reason +
                             "). It was set aside as " + aside.string() +
                             " and the default settings are used.\n")
          << c.name;
      EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.name;
      if (fs::is_regular_file(aside)) {
        EXPECT_EQ(read_file(aside), before) << c.name;
      }
    }
    fs::remove_all(file);
    fs::remove_all(aside);
    fs::remove(log.file());
  }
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
