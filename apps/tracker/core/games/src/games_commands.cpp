#include "quobe/tracker/games_commands.hpp"

#include <fmt/format.h>

#include <exception>
#include <functional>

#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/shipped_plugin.hpp"
#include "quobe/tracker/turn_failures.hpp"

namespace quobe::tracker {

namespace {

// What the player reads of work that stopped on an exception.
std::string work_error_text(std::exception_ptr error) {
  return exception_text(error, "the work stopped on an error of an unknown kind");
}

// One command's file work. g++ 12 may destroy a temporary twice when its full-expression also
// holds a co_await, so each is made into a local before it is handed over.
using PluginWork = std::function<tl::expected<GamesReport, PluginError>()>;

// Runs one command's file work on the blocking pool. A blocking job that ends on an exception
// becomes the failure both plug-in commands share.
asio::awaitable<tl::expected<GamesReport, PluginError>> run_plugin_work(PluginWork work) {
  std::exception_ptr error;
  try {
    co_return co_await run_blocking(std::move(work));
  } catch (...) {
    error = std::current_exception();
  }
  co_return tl::unexpected(
      PluginError::failed("finish the work in", "the game's folder", work_error_text(error)));
}

}  // namespace

asio::awaitable<tl::expected<GamesReport, std::string>> get_games_command(GamesEnvironment env) {
  std::exception_ptr error;
  try {
    auto work = [env = std::move(env)] { return detect_games(env); };
    co_return co_await run_blocking(std::move(work));
  } catch (...) {
    error = std::current_exception();
  }
  co_return tl::unexpected(work_error_text(error));
}

asio::awaitable<tl::expected<GamesReport, PluginError>> install_plugin_command(
    GamesEnvironment env, std::shared_ptr<Log> log, Game game) {
  tl::expected<GamesReport, PluginError> result = tl::unexpected(PluginError::bad_bundle());
  if (env.resource_folder) {
    const std::filesystem::path shipped = *env.resource_folder / shipped_plugin_file;
    PluginWork work = [env, shipped, game] {
      return install_plugin_files(env, shipped, game);
    };
    result = co_await run_plugin_work(std::move(work));
  }
  const auto name = telemetry::game_full_name(game);
  log->write(result ? fmt::format("Plugin installed for {}", name)
                    : fmt::format("Plugin not installed for {}: {}", name, result.error().text()));
  co_return result;
}

asio::awaitable<tl::expected<GamesReport, PluginError>> remove_old_plugin_command(
    GamesEnvironment env, std::shared_ptr<Log> log, Game game) {
  PluginWork work = [env, game] {
    return remove_old_plugin_files(env, game);
  };
  const auto result = co_await run_plugin_work(std::move(work));
  const auto name = telemetry::game_full_name(game);
  log->write(result ? fmt::format("Old plugin ({}) removed from {}", old_plugin_file_name, name)
                    : fmt::format("Old plugin not removed from {}: {}", name, result.error().text()));
  co_return result;
}

}  // namespace quobe::tracker
