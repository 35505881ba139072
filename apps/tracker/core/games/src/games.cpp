/*
 * Builds and writes the games report. detect_games finds each game's folder through the Steam
 * lookup. It then reads the plug-in files from the game's plugins folder without following links,
 * and sorts them by SHA-256 against the build's digests. Uninstalled games keep an empty plug-in
 * state. The write_json overloads turn the report into the page's JSON, with folders derived from
 * the game folder.
 */
#include "quobe/tracker/games.hpp"

#include <openssl/evp.h>

#include <array>

#include "quobe/platform/foreign_files.hpp"

namespace quobe::tracker {
namespace fs = std::filesystem;

void write_json(json::Writer& w, const GameReport& report) {
  // A folder is written as its native path text, or null when the game is not installed.
  const auto text = [](const std::optional<fs::path>& folder) -> std::optional<std::string> {
    if (!folder) return std::nullopt;
    return folder->native();
  };
  std::optional<fs::path> plugins;
  // The plugins folder is derived only for an installed game, so it is null along with the folder
  // otherwise.
  if (report.folder) plugins = plugins_folder(*report.folder);
  auto o = w.object();
  o.field("game", telemetry::game_json(report.game));
  o.field("name", telemetry::game_full_name(report.game));
  o.field("installed", report.folder.has_value());
  o.field("folder", text(report.folder));
  o.field("plugins_folder", text(plugins));
  o.field("plugin", report.plugin);
  o.field("old_plugin", report.old_plugin);
}

void write_json(json::Writer& w, const GamesReport& report) {
  auto o = w.object();
  o.field("supported", report.supported);
  o.field("steam_found", report.steam_found);
  o.field("games", report.games);
}

std::string serialize_games_report(const GamesReport& report) {
  return json::serialize(report, json::Form::compact);
}

fs::path plugins_folder(const fs::path& game_folder) {
  return game_folder / "bin" / "linux_x64" / "plugins";
}

std::string sha256_hex(std::string_view bytes) {
  // The buffer is sized for any digest, but SHA-256 fills only its first 32 bytes, which are all
  // that is read below.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Only fails when the library cannot allocate; the digest is then all zeros, which no file has.
  (void)EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  // Each byte becomes two characters, high nibble first: 0xA7 gives "a7", so 32 bytes give 64
  // characters.
  for (std::size_t i = 0; i < 32; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xF];
  }
  return text;
}

tl::expected<std::string, std::error_code> read_plugin_file(const fs::path& file) {
  return platform::read_regular_file(file, plugin_file_max_bytes, platform::Links::refuse);
}

bool is_not_found(const std::error_code& error) {
  // ENOTDIR also counts as missing, because it arises when a part of the path that should be a
  // folder is a file.
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

PluginState plugin_state(const fs::path& game_folder, std::string_view own_digest) {
  const auto bytes = read_plugin_file(plugins_folder(game_folder) / plugin_file_name);
  // Any other read failure, such as a link, an oversized file or a refused permission, is reported
  // as unreadable rather than missing.
  if (!bytes) return is_not_found(bytes.error()) ? PluginState::missing : PluginState::unreadable;
  return sha256_hex(*bytes) == own_digest ? PluginState::ours : PluginState::other_build;
}

bool has_old_plugin(const fs::path& game_folder, std::string_view old_digest) {
  const auto bytes = read_plugin_file(plugins_folder(game_folder) / old_plugin_file_name);
  // Any failure to read, including a missing file, counts as no old plug-in.
  return bytes && sha256_hex(*bytes) == old_digest;
}

GamesReport detect_games(const GamesEnvironment& env) {
  const GameFolders found = find_steam_libraries(env.steam_roots);
  GamesReport report;
  report.steam_found = found.steam_found;
  // Going through all_games keeps both games in the report, ets2 first, whether or not they are
  // installed.
  for (const Game game : all_games) {
    GameReport line{.game = game, .folder = found.folder(game)};
    if (line.folder) {
      // Only an installed game has its files read; otherwise plugin stays empty and old_plugin
      // stays false.
      line.plugin = plugin_state(*line.folder, env.own_digest);
      line.old_plugin = has_old_plugin(*line.folder, env.old_digest);
    }
    report.games.push_back(std::move(line));
  }
  return report;
}

}  // namespace quobe::tracker
