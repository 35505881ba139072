/*
 * Builds the errors the plug-in commands report, and does the file work that installs the shipped
 * plug-in into a game's plug-in folder or removes the old one. Both install_plugin_files and
 * remove_old_plugin_files first find the game folder through game_folder and check a file's digest
 * against the one in GamesEnvironment. They refuse a target that a running game has mapped, and
 * turn each std::error_code into a PluginError through plugin_io_error. On success each one runs
 * detect_games again, so the caller gets a fresh report rather than a bare yes. A PluginError is a
 * kind plus a readable message, written out as compact JSON.
 */
#include "quobe/tracker/plugin_install.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quobe/platform/files.hpp"
#include "quobe/platform/foreign_files.hpp"
#include "quobe/platform/mapped_files.hpp"
#include "quobe/platform/processes.hpp"

namespace quobe::tracker {
namespace fs = std::filesystem;

namespace {

// A plug-in file as the game loads it: readable by everyone, like the game's own files.
constexpr fs::perms plugin_mode = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;

// The native string of the path, used by every message here that names a folder.
std::string folder_text(const fs::path& folder) { return folder.native(); }

// Why a refused file was not touched, said plainly.
std::string refusal_text(std::string_view file, platform::FileRefusal refusal) {
  // Every enumerator returns its own sentence; the line after the switch covers an int cast back
  // from an error_code that matches no enumerator.
  switch (refusal) {
    case platform::FileRefusal::symbolic_link:
      return fmt::format("{} is a symbolic link, so Quobe left it alone", file);
    case platform::FileRefusal::not_a_regular_file:
      return fmt::format("{} is not a regular file, so Quobe left it alone", file);
    case platform::FileRefusal::too_large:
      return fmt::format("{} is far larger than any plugin, so Quobe left it alone", file);
  }
  return fmt::format("Quobe left {} alone", file);
}

// A file in the target's place that is no regular file (a link, a folder, ...) is never replaced.
std::error_code not_a_plain_file(const fs::path& target) {
  std::error_code error;
  // symlink_status does not follow links, so a link in the target's place is seen as the link
  // itself and is refused before any other check.
  const fs::file_status status = fs::symlink_status(target, error);
  if (status.type() == fs::file_type::symlink) return platform::FileRefusal::symbolic_link;
  // A target that is missing, or whose status could not be read, gives an empty error_code, so
  // replace_file may go on and create it.
  if (!error && fs::exists(status) && status.type() != fs::file_type::regular) {
    return platform::FileRefusal::not_a_regular_file;
  }
  return {};
}

}  // namespace

PluginError PluginError::game_not_found(Game game) {
  return {PluginErrorKind::game_not_found,
          fmt::format("{} was not found on this PC.", telemetry::game_full_name(game))};
}

PluginError PluginError::in_use(std::string_view file, const fs::path& folder, Game game) {
  return {PluginErrorKind::in_use,
          fmt::format("{} in {} is in use. Close {} and try again.", file, folder_text(folder),
                      telemetry::game_full_name(game))};
}

// The owner part is added only when one was found, e.g. "…change /g/plugins, which belongs to
// root. Make it…".
PluginError PluginError::no_permission(const fs::path& folder, const std::optional<std::string>& owner) {
  return {PluginErrorKind::no_permission,
          fmt::format("Linux did not let Quobe change {}{}. Make it writable for your user (for example "
                      "with chown or chmod) and try again.",
                      folder_text(folder), owner ? ", which belongs to " + *owner : std::string())};
}

PluginError PluginError::bad_bundle() {
  return {PluginErrorKind::bad_bundle,
          "Quobe's own copy of the plugin is missing or damaged. Install Quobe again."};
}

PluginError PluginError::not_the_old_plugin(const fs::path& folder) {
  return {PluginErrorKind::not_the_old_plugin,
          fmt::format("The {} in {} is not the one Quobe installed, so Quobe left it alone.",
                      old_plugin_file_name, folder_text(folder))};
}

PluginError PluginError::failed(std::string_view action, std::string_view place,
                                std::string_view error) {
  return {PluginErrorKind::failed, fmt::format("Couldn't {} {}: {}", action, place, error)};
}

void write_json(json::Writer& w, const PluginError& error) {
  auto o = w.object();
  o.field("kind", error.kind);
  o.field("message", error.message);
}

std::string serialize_plugin_error(const PluginError& error) {
  return json::serialize(error, json::Form::compact);
}

// text_file_busy becomes in_use, a denied permission becomes no_permission with an owner where one
// is found, and anything else becomes failed with the reason text.
PluginError plugin_io_error(const PluginFileOperation& operation, const fs::path& plugins_folder,
                            Game game, const std::error_code& error) {
  if (error == std::errc::text_file_busy) {
    return PluginError::in_use(operation.file, plugins_folder, game);
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    // A plug-in folder that could not be made takes the rights of the folder it was to go in.
    std::optional<std::string> owner;
    // Walks upward, e.g. /g/bin/linux_x64/plugins, then /g/bin/linux_x64, then /g/bin, until some
    // folder yields an owner name. The break is needed because the parent of "/" is "/" itself, so
    // the path never becomes empty.
    for (fs::path at = plugins_folder; !owner && !at.empty(); at = at.parent_path()) {
      if (auto name = platform::owner_name(at)) owner = std::move(*name);
      if (at == at.parent_path()) break;
    }
    return PluginError::no_permission(plugins_folder, owner);
  }
  // Refusal codes come in under file_refusal_category, and their int value maps back to
  // FileRefusal for a plain sentence; other codes keep the system message and number.
  const std::string text =
      error.category() == platform::file_refusal_category()
          ? refusal_text(operation.file, static_cast<platform::FileRefusal>(error.value()))
          : fmt::format("{} (os error {})", error.message(), error.value());
  return PluginError::failed(operation.action, folder_text(plugins_folder), text);
}

tl::expected<fs::path, PluginError> game_folder(const GamesEnvironment& env, Game game) {
  // The first library that holds the game wins; finding none gives game_not_found.
  auto folder = find_steam_libraries(env.steam_roots).folder(game);
  if (!folder) return tl::unexpected(PluginError::game_not_found(game));
  return std::move(*folder);
}

bool held_by_running_game(const fs::path& file, Game game, const fs::path& proc_root) {
  const auto names = game == Game::ets2 ? std::span<const std::string_view>(platform::ets2_executables)
                                        : std::span<const std::string_view>(platform::ats_executables);
  const auto pids = platform::find_game_processes(names, proc_root);
  // If the game's processes cannot be listed, the file counts as not held, so the work goes ahead.
  if (!pids) return false;
  // The kernel names a mapped file by its path with every link resolved.
  std::error_code error;
  // Only the folder is resolved, and the file name is joined on as it is; if resolving fails, the
  // folder is used as given, which may then fail to match the kernel's path.
  fs::path folder = fs::weakly_canonical(file.parent_path(), error);
  if (error) folder = file.parent_path();
  const std::string shown = (folder / file.filename()).native();
  return std::any_of(pids->begin(), pids->end(), [&](int pid) {
    const auto files = platform::mapped_files(pid, proc_root);
    return files && std::find(files->begin(), files->end(), shown) != files->end();
  });
}

tl::expected<GamesReport, PluginError> install_plugin_files(const GamesEnvironment& env,
                                                            const fs::path& shipped, Game game) {
  const auto folder = game_folder(env, game);
  if (!folder) return tl::unexpected(folder.error());
  // Links are followed and the read stops at plugin_file_max_bytes; a file that is unreadable, too
  // large or of another digest is all reported the same, as a bad bundle.
  const auto bytes = platform::read_regular_file(shipped, plugin_file_max_bytes, platform::Links::follow);
  if (!bytes || sha256_hex(*bytes) != env.own_digest) {
    return tl::unexpected(PluginError::bad_bundle());
  }
  const fs::path plugins = plugins_folder(*folder);
  const fs::path target = plugins / plugin_file_name;
  const auto io_error = [&](const std::error_code& error) {
    return tl::unexpected(plugin_io_error(install_operation, plugins, game, error));
  };
  std::error_code error;
  // The plug-in folder is made before anything else touches it, so a permission error here names
  // the folder through plugin_io_error.
  fs::create_directories(plugins, error);
  if (error) return io_error(error);
  // The in-use check comes before any write, so a plug-in the game has mapped is never replaced
  // while the game runs.
  if (held_by_running_game(target, game, env.proc_root)) {
    return tl::unexpected(PluginError::in_use(install_operation.file, plugins, game));
  }
  // An empty error_code converts to false, so only a refusal stops the install here.
  if (const auto refused = not_a_plain_file(target)) return io_error(refused);
  if (auto replaced = platform::replace_file(target, *bytes, plugin_mode); !replaced) {
    return io_error(replaced.error());
  }
  // The written file is read back through plugin_state; any state other than ours fails, even
  // though the write itself succeeded.
  if (plugin_state(*folder, env.own_digest) != PluginState::ours) {
    return tl::unexpected(PluginError::failed(install_operation.action, folder_text(plugins),
                                              "the file was written but does not read back the same"));
  }
  return detect_games(env);
}

tl::expected<GamesReport, PluginError> remove_old_plugin_files(const GamesEnvironment& env,
                                                               Game game) {
  const auto folder = game_folder(env, game);
  if (!folder) return tl::unexpected(folder.error());
  const fs::path plugins = plugins_folder(*folder);
  const fs::path target = plugins / old_plugin_file_name;
  const auto io_error = [&](const std::error_code& error) {
    return tl::unexpected(plugin_io_error(remove_operation, plugins, game, error));
  };
  // A missing old plug-in is not an error: there is nothing to remove, and a fresh report is
  // returned.
  const auto bytes = read_plugin_file(target);
  if (!bytes && !is_not_found(bytes.error())) return io_error(bytes.error());
  if (bytes) {
    // Only a file whose digest matches old_digest is removed; any other file of that name is left
    // in place.
    if (sha256_hex(*bytes) != env.old_digest) {
      return tl::unexpected(PluginError::not_the_old_plugin(plugins));
    }
    if (held_by_running_game(target, game, env.proc_root)) {
      return tl::unexpected(PluginError::in_use(remove_operation.file, plugins, game));
    }
    std::error_code error;
    fs::remove(target, error);
    // A file that vanished between the read and the remove still counts as removed.
    if (error && !is_not_found(error)) return io_error(error);
  }
  return detect_games(env);
}

}  // namespace quobe::tracker
