#pragma once
// The bodies of the page commands get_games, install_plugin and remove_old_plugin. Each is a task
// for the asynchronous runtime that does its file work on the runtime's blocking pool (reached
// through the task's own executor) and holds no lock. The dispatcher reads the argument `game`
// ("ets2" or "ats") and refuses any other value before a body runs, so the bodies take the Game.
//
//   get_games:          co_await get_games_command(env)
//                       -> the GamesReport, or the text of a failure of the blocking job
//   install_plugin:     co_await install_plugin_command(env, log, game)
//   remove_old_plugin:  co_await remove_old_plugin_command(env, log, game)
//                       -> the fresh GamesReport, or a PluginError; each writes one line to the
//                          log either way
//
// The command table writes the answers in the records' forms (serialize_games_report,
// serialize_plugin_error).

#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/tracker/games.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/plugin_install.hpp"

namespace quobe::tracker {

asio::awaitable<tl::expected<GamesReport, std::string>> get_games_command(GamesEnvironment env);

// Without a resource folder in `env` the answer is bad_bundle, before anything else is looked at.
// Log: "Plugin installed for <game>" or "Plugin not installed for <game>: <message>".
asio::awaitable<tl::expected<GamesReport, PluginError>> install_plugin_command(
    GamesEnvironment env, std::shared_ptr<Log> log, Game game);

// Log: "Old plugin (scs-telemetry.so) removed from <game>" (also when there was none) or
// "Old plugin not removed from <game>: <message>".
asio::awaitable<tl::expected<GamesReport, PluginError>> remove_old_plugin_command(
    GamesEnvironment env, std::shared_ptr<Log> log, Game game);

}  // namespace quobe::tracker
