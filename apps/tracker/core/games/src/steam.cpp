#include "quobe/tracker/steam.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <variant>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/foreign_files.hpp"
#include "quobe/tracker/vdf.hpp"

namespace quobe::tracker {
namespace fs = std::filesystem;

namespace {

// What makes two folders one (see same_folder). A folder that is not there is not resolved part
// way: one look at it, for each of the many libraries a Steam file may list.
std::string folder_key(const fs::path& folder) {
  std::error_code error;
  fs::path key = fs::exists(folder, error) ? fs::canonical(folder, error) : fs::path();
  if (error || key.empty()) key = folder.lexically_normal();
  std::string text = key.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// A list of folders that takes each folder once. A Steam file may list a great many libraries:
// each is looked up among the keys, never compared with every one before it.
class FolderList {
 public:
  bool add(const fs::path& folder) {
    if (!keys_.insert(folder_key(folder)).second) return false;
    folders_.push_back(folder);
    return true;
  }
  const std::vector<fs::path>& folders() const { return folders_; }
  std::vector<fs::path> take() { return std::move(folders_); }

 private:
  std::unordered_set<std::string> keys_;
  std::vector<fs::path> folders_;
};

// A Steam text file read and parsed, or nothing when any of that fails.
std::optional<VdfList> read_steam_file(const fs::path& file) {
  auto text = platform::read_regular_file(file, steam_file_max_bytes, platform::Links::follow);
  if (!text || !json::valid_utf8(*text)) return std::nullopt;
  auto entries = parse_vdf(*text);
  if (!entries) return std::nullopt;
  return std::move(*entries);
}

const std::string* text_value(const VdfEntry& entry) {
  return std::get_if<std::string>(&entry.value);
}
const VdfList* list_value(const VdfEntry* entry) {
  return entry ? std::get_if<VdfList>(&entry->value) : nullptr;
}

bool all_digits(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The library that one entry of "libraryfolders" names, if any.
std::optional<fs::path> library_of(const VdfEntry& entry) {
  if (!all_digits(entry.key)) return std::nullopt;  // counters, identifiers
  const std::string* text = text_value(entry);
  if (const VdfList* fields = list_value(&entry)) {
    const VdfEntry* path = find_vdf_entry(*fields, "path");
    text = path ? text_value(*path) : nullptr;
  }
  if (!text || trim_vdf_white_space(*text).empty()) return std::nullopt;
  // A relative path would be read against whatever folder the tracker runs in, and a NUL would
  // cut the path short where the system reads it.
  if (!text->starts_with('/') || text->find('\0') != std::string::npos) return std::nullopt;
  return fs::path(*text);
}

// Whether an installdir value names one folder inside steamapps/common and nothing else.
bool plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  const bool drive = name.size() >= 2 && name[1] == ':' &&
                     ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive;
}

// The Steam folder and the libraries it lists, into `libraries`: a library already there, from this
// Steam folder or an earlier one, stays where it is.
void add_library_folders(const fs::path& steam_folder, FolderList& libraries) {
  libraries.add(steam_folder);
  for (const char* file : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
    const auto entries = read_steam_file(steam_folder / file);
    if (!entries) continue;
    const VdfList* folders = list_value(find_vdf_entry(*entries, "libraryfolders"));
    if (!folders) continue;
    for (const VdfEntry& entry : *folders) {
      if (auto library = library_of(entry)) libraries.add(*library);
    }
  }
}

}  // namespace

unsigned steam_app_id(Game game) { return game == Game::ets2 ? 227300U : 270880U; }

std::vector<fs::path> linux_steam_roots(const platform::EnvLookup& env) {
  const auto home = platform::env_folder(env, "HOME");
  if (!home) return {};
  std::vector<fs::path> roots{*home / ".steam" / "steam", *home / ".steam" / "root"};
  if (auto data = platform::user_data_home(env)) roots.push_back(*data / "Steam");
  const fs::path flatpak = *home / ".var" / "app" / "com.valvesoftware.Steam";
  roots.push_back(flatpak / ".local" / "share" / "Steam");
  roots.push_back(flatpak / "data" / "Steam");
  roots.push_back(*home / "snap" / "steam" / "common" / ".steam" / "steam");
  return roots;
}

bool same_folder(const fs::path& a, const fs::path& b) { return folder_key(a) == folder_key(b); }

std::vector<fs::path> steam_folders(std::span<const fs::path> roots) {
  FolderList found;
  for (const fs::path& root : roots) {
    std::error_code error;
    if (fs::is_directory(root, error)) found.add(root);
  }
  return found.take();
}

std::vector<fs::path> library_folders(const fs::path& steam_folder) {
  FolderList libraries;
  add_library_folders(steam_folder, libraries);
  return libraries.take();
}

std::optional<fs::path> game_in_library(const fs::path& library, Game game) {
  const auto manifest = read_steam_file(library / "steamapps" /
                                        ("appmanifest_" + std::to_string(steam_app_id(game)) + ".acf"));
  if (!manifest) return std::nullopt;
  const VdfList* state = list_value(find_vdf_entry(*manifest, "appstate"));
  if (!state || state->empty()) return std::nullopt;
  const VdfEntry* installdir = find_vdf_entry(*state, "installdir");
  const std::string* value = installdir ? text_value(*installdir) : nullptr;
  if (!value) return std::nullopt;
  const std::string_view name = trim_vdf_white_space(*value);
  if (!plain_folder_name(name)) return std::nullopt;
  fs::path folder = library / "steamapps" / "common" / name;
  std::error_code error;
  if (!fs::is_directory(folder / "bin" / "linux_x64", error)) return std::nullopt;
  return folder;
}

GameFolders find_steam_libraries(std::span<const fs::path> roots) {
  GameFolders result;
  const std::vector<fs::path> steam = steam_folders(roots);
  result.steam_found = !steam.empty();
  FolderList libraries;
  for (const fs::path& folder : steam) add_library_folders(folder, libraries);
  for (std::size_t g = 0; g < all_games.size(); ++g) {
    for (const fs::path& library : libraries.folders()) {
      if (auto folder = game_in_library(library, all_games[g])) {
        result.folders[g] = std::move(folder);
        break;
      }
    }
  }
  return result;
}

}  // namespace quobe::tracker
