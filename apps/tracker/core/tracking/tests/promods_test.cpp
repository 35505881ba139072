#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/promods.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telemetry::Game;

const std::string promods_line = "00:00:01.234 : [mod] promods-def-v275: ProMods Definition\n";
const std::string other_mod_line = "00:00:01.300 : [mod] rusmap: RusMap\n";

TEST(GameLog, CandidatesPutTheModesOwnLogFirst) {
  const fs::path docs = "/home/ana/.local/share";
  struct Case {
    Game game;
    bool multiplayer;
    std::string first, second;
  };
  const Case cases[] = {
      {Game::ets2, false, "Euro Truck Simulator 2", "ETS2MP"},
      {Game::ets2, true, "ETS2MP", "Euro Truck Simulator 2"},
      {Game::ats, false, "American Truck Simulator", "ATSMP"},
      {Game::ats, true, "ATSMP", "American Truck Simulator"},
  };
  for (const auto& c : cases) {
    const auto candidates = game_log_candidates(docs, c.game, c.multiplayer);
    EXPECT_EQ(candidates[0], docs / c.first / "game.log.txt");
    EXPECT_EQ(candidates[1], docs / c.second / "game.log.txt");
  }
}

TEST(GameLog, AModLineNamingProModsInAnyCase) {
  const std::pair<std::string, bool> cases[] = {
      {promods_line, true},
      {"[MOD] ProMods Map", true},
      {"loading [Mod_Package] PROMODS-MODEL", true},
      {"promods ... [mod]", true},  // either order
      {"\r\n\r\n" + other_mod_line + "x [mOd] ProMoDs\r\nlast", true},
      {"ProMods is not a mod line", false},
      {other_mod_line + other_mod_line, false},
      {"[mod] rusmap\npromods-def loaded", false},  // the two words on different lines
      {"[mo d] promods", false},
      {"[mod] pro mods", false},
      {"[\xC4\xB0mod] promods", false},  // only ASCII letters are folded
      {"", false},
  };
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(game_log_lists_promods(text), found) << text;
  }
}

class ProModsScanTest : public ::testing::Test {
 protected:
  fs::path own() const { return temp_ / "Euro Truck Simulator 2" / "game.log.txt"; }
  fs::path online() const { return temp_ / "ETS2MP" / "game.log.txt"; }

  // A log last written `age` before the clock's wall time.
  void write_log(const fs::path& path, const std::string& text, std::chrono::seconds age = 60s) {
    fs::create_directories(path.parent_path());
    quobe::test::write_file(path, text);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(clock_.wall_now() - age));
  }

  ProModsScan make_scan() {
    return ProModsScan(clock_, [env = env_](std::string_view name) -> std::optional<std::string> {
      auto found = env->find(std::string(name));
      if (found == env->end()) return std::nullopt;
      return found->second;
    });
  }

  quobe::test::TempFolder temp_;
  platform::ManualClock clock_;
  std::shared_ptr<std::map<std::string, std::string>> env_ =
      std::make_shared<std::map<std::string, std::string>>(
          std::map<std::string, std::string>{{"XDG_DATA_HOME", temp_.path().string()}});
};

TEST_F(ProModsScanTest, TheFreshestCandidateIsRead) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::string, std::chrono::seconds>> own, online;  // text and age
    bool multiplayer;
    bool found;
  };
  const auto with = [](std::chrono::seconds age) { return std::pair{promods_line, age}; };
  const auto without = [](std::chrono::seconds age) { return std::pair{other_mod_line, age}; };
  const Case cases[] = {
      {"own log", with(60s), std::nullopt, false, true},
      {"no log at all", std::nullopt, std::nullopt, false, false},
      {"own log 25 hours old", with(25h), std::nullopt, false, false},
      {"own log exactly 24 hours old", with(24h), std::nullopt, false, true},
      {"stale own, fresh online", with(25h), without(60s), false, false},
      {"online log written later", without(120s), with(60s), false, true},
      {"own log written later", without(60s), with(120s), false, false},
      {"the same time, singleplayer: the online log", without(60s), with(60s), false, true},
      {"the same time, multiplayer: the own log", without(60s), with(60s), true, false},
      {"written in the future", with(-3600s), std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(temp_.path() / "Euro Truck Simulator 2");
    fs::remove_all(temp_.path() / "ETS2MP");
    if (c.own) write_log(own(), c.own->first, c.own->second);
    if (c.online) write_log(online(), c.online->first, c.online->second);
    ProModsScan scan = make_scan();
    EXPECT_EQ(scan.step(Game::ets2, c.multiplayer), c.found) << c.name;
  }
}

TEST_F(ProModsScanTest, OnlyTheFirstFourMebibytesAreRead) {
  // The mod line ending exactly at the limit, and the same line with the limit falling just
  // before its "promods".
  const std::size_t word = promods_line.find("promods");
  const std::string ends_at_limit = std::string(game_log_read_limit - promods_line.size(), 'x') + promods_line;
  const std::string cut_before_word = std::string(game_log_read_limit - word, 'x') + promods_line;
  for (const auto& [text, found] : {std::pair{ends_at_limit, true}, std::pair{cut_before_word, false}}) {
    write_log(own(), text);
    ProModsScan scan = make_scan();
    EXPECT_EQ(scan.step(Game::ets2, false), found) << text.size();
  }
}

TEST_F(ProModsScanTest, RescansEveryFiveMinutesAndAtOnceOnAModeChange) {
  write_log(own(), promods_line);
  ProModsScan scan = make_scan();
  EXPECT_TRUE(scan.step(Game::ets2, false));

  // The game restarted without ProMods: the flag holds until the scan is due again.
  write_log(own(), other_mod_line);
  clock_.advance(299s);
  EXPECT_TRUE(scan.step(Game::ets2, false));
  clock_.advance(1s);
  EXPECT_FALSE(scan.step(Game::ets2, false));

  // TruckersMP with ProMods: found on that very tick, in the fresher multiplayer log.
  write_log(online(), promods_line, 10s);
  clock_.advance(1s);
  EXPECT_TRUE(scan.step(Game::ets2, true));
  // Back to singleplayer, now with a fresher own log, and then the other game: each a scan of its
  // own at once.
  write_log(own(), other_mod_line, 1s);
  clock_.advance(1s);
  EXPECT_FALSE(scan.step(Game::ets2, false));
  write_log(temp_ / "ATSMP" / "game.log.txt", promods_line);
  clock_.advance(1s);
  EXPECT_TRUE(scan.step(Game::ats, false));
}

// Without a folder to look in, the flag keeps what the last scan found.
TEST_F(ProModsScanTest, NoFolderKeepsTheFlag) {
  write_log(own(), promods_line);
  ProModsScan scan = make_scan();
  ASSERT_TRUE(scan.step(Game::ets2, false));
  env_->clear();
  clock_.advance(300s);
  EXPECT_TRUE(scan.step(Game::ets2, false));
  // A change of mode clears the flag before it looks.
  EXPECT_FALSE(scan.step(Game::ets2, true));
}

}  // namespace
}  // namespace quobe::tracker
