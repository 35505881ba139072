/*
 * Keeps a table of 32 commands, each naming at most one argument and one body: a main body
 * answering inline, a later body answering through the main thread once its work ends, or a task
 * run on the App's executor. handle_invoke finds the entry by exact name, reads the argument
 * strictly with read_argument, then runs the body by its kind, posting every task's result back
 * through the host. Small adapters fit the bodies' own signatures to the table's three pointer
 * types, and the update listener posts each update to the pages in order.
 */
#include "quobe/tracker/commands.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quobe/json/json.hpp"
#include "quobe/platform/host.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/games_commands.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/pairing.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/settings.hpp"
#include "quobe/tracker/status_payload.hpp"
#include "quobe/tracker/testing_copies.hpp"
#include "quobe/tracker/tray_panel.hpp"
#include "quobe/tracker/update.hpp"
#include "quobe/tracker/uploads.hpp"

namespace quobe::tracker {

namespace {

using MainBody = CommandResult (*)(App&, const ArgValue&);
using TaskBody = asio::awaitable<CommandResult> (*)(std::shared_ptr<App>, ArgValue);
using LaterBody = void (*)(App&, const ArgValue&, Responder);

// handle_invoke checks the pointers in the order main, later, task; each entry in the table sets
// exactly one of them.
struct Command {
  std::string_view name;
  // Empty means the call's argument JSON is never read, so anything the page sends is accepted.
  std::optional<ArgSpec> arg;
  MainBody main = nullptr;  // runs on the main thread, inside handle_invoke
  TaskBody task = nullptr;  // runs as a task on the runtime
  LaterBody later = nullptr;  // starts on the main thread, answers once what it started has ended
};

constexpr ArgSpec enabled_arg{"enabled", ArgType::boolean};
constexpr ArgSpec height_arg{"height", ArgType::number};
constexpr ArgSpec game_arg{"game", ArgType::game};

// std::get throws if the variant holds another type; read_argument stores the type the spec names,
// so a body must ask for exactly that type.
template <class T>
const T& arg(const ArgValue& value) {
  return std::get<T>(value);
}

// The link attempt's desktop: the App's environment for the device name and its opener for the
// verification page.
PairingDesktop pairing_desktop(const std::shared_ptr<App>& app) {
  // The opener lambda holds a shared_ptr, keeping the App alive for as long as the pairing keeps
  // this desktop.
  return {.env = app->env(),
          .host_name = [] { return platform::host_name(); },
          .open_address = [app](const std::string& address) { open_url(*app, address); }};
}

// The answer of a command that is given from whatever thread its work ends on reaches the page on
// the main thread, as every answer does; none once the App is gone.
Responder answer_on_main(App& app, Responder respond) {
  // Holds the App weakly so a late answer does not keep it alive; once the App is gone the call is
  // never answered.
  return [app = app.weak_from_this(), respond = std::move(respond)](CommandResult result) {
    if (auto alive = app.lock()) alive->host().post([respond, result = std::move(result)] { respond(result); });
  };
}

// Answers null once the handler has taken `target`, else "Couldn't open {shown}: {why}".
platform::Opened answer_opened(std::string shown, Responder respond) {
  // shown goes into the failure text: open_site passes the full address, open_log_folder the
  // folder's path.
  return [shown = std::move(shown), respond = std::move(respond)](platform::OpenOutcome opened) {
    respond(opened ? null_answer() : command_failure(fmt::format("Couldn't open {}: {}", shown, opened.error())));
  };
}

// The task commands' bodies. Each takes its arguments by value: they live in the coroutine frame.
asio::awaitable<CommandResult> set_testing_copy_task(std::shared_ptr<App> app, ArgValue enabled) {
  auto switched = set_testing_copy(app->shared_tracker(), arg<bool>(enabled));
  // On success the answer is the whole settings read afresh, not just the switch.
  if (!switched) co_return command_failure(switched.error());
  co_return settings_response(*app);
}

// Answers test_popup and test_tray_panel; test_popup's text argument is still read and checked,
// then ignored.
asio::awaitable<CommandResult> null_task(std::shared_ptr<App>, ArgValue) { co_return null_answer(); }

asio::awaitable<CommandResult> start_replay_task(std::shared_ptr<App>, ArgValue) {
  co_return start_replay();
}

// The update commands without an updater (a build that cannot update itself).
constexpr std::string_view no_updater_text = "This build of Quobe can't update itself.";

CommandResult update_answer(const UpdateInfo& info) {
  return json::serialize(info, json::Form::compact);
}

// Runs on the main thread and reads app.updates with no updater check, so it answers even in a
// build that cannot update.
CommandResult get_update_main(App& app, const ArgValue&) { return update_answer(get_update(*app.updates)); }

asio::awaitable<CommandResult> check_update_task(std::shared_ptr<App> app, ArgValue) {
  // Without an updater this fails before any check, with no_updater_text.
  if (!app->updater()) co_return command_failure(std::string(no_updater_text));
  UpdateListener emit = update_listener(app);
  co_return update_answer(co_await check_update(app->updates, app->updater(), std::move(emit)));
}

asio::awaitable<CommandResult> install_update_task(std::shared_ptr<App> app, ArgValue) {
  if (!app->updater()) co_return command_failure(std::string(no_updater_text));
  // Named first: g++ 12 may destroy a lambda made inside a co_await expression twice.
  JobInProgress tracking = [tracker = app->shared_tracker()] { return job_in_progress(*tracker); };
  UpdateListener emit = update_listener(app);
  auto installed = co_await install_update(app->updates, app->updater(), std::move(tracking),
                                           std::move(emit));
  // An install error reaches the page as its plain message.
  if (!installed) co_return command_failure(installed.error());
  co_return null_answer();
}

asio::awaitable<CommandResult> get_games_task(std::shared_ptr<App> app, ArgValue) {
  auto report = co_await get_games_command(app->games());
  if (!report) co_return command_failure(report.error());
  co_return serialize_games_report(*report);
}

CommandResult plugin_answer(const tl::expected<GamesReport, PluginError>& answer) {
  // A failure carries both the message and the serialized PluginError, so error_json sends the
  // page the object.
  if (!answer) return tl::unexpected(CommandError{answer.error().message, serialize_plugin_error(answer.error())});
  return serialize_games_report(*answer);
}

asio::awaitable<CommandResult> install_plugin_task(std::shared_ptr<App> app, ArgValue game) {
  co_return plugin_answer(co_await install_plugin_command(app->games(), app->tracker().shared_log(),
                                                          arg<telemetry::Game>(game)));
}

asio::awaitable<CommandResult> remove_old_plugin_task(std::shared_ptr<App> app, ArgValue game) {
  co_return plugin_answer(co_await remove_old_plugin_command(
      app->games(), app->tracker().shared_log(), arg<telemetry::Game>(game)));
}

asio::awaitable<CommandResult> get_status_task(std::shared_ptr<App> app, ArgValue) {
  co_return serialize_status(status_snapshot(app->tracker()));
}

asio::awaitable<CommandResult> get_summary_task(std::shared_ptr<App> app, ArgValue) {
  // A local shared_ptr is moved in, so the Tracker stays alive for the whole call.
  std::shared_ptr<Tracker> tracker = app->shared_tracker();
  auto summary = co_await get_summary(std::move(tracker));
  if (!summary) co_return command_failure(summary.error());
  co_return json::serialize(*summary, json::Form::compact);
}

asio::awaitable<CommandResult> start_link_task(std::shared_ptr<App> app, ArgValue) {
  std::shared_ptr<Tracker> tracker = app->shared_tracker();
  PairingDesktop desktop = pairing_desktop(app);
  auto pairing = co_await start_link(std::move(tracker), std::move(desktop));
  if (!pairing) co_return command_failure(pairing.error());
  co_return serialize_pairing(*pairing);
}

asio::awaitable<CommandResult> cancel_link_task(std::shared_ptr<App> app, ArgValue) {
  cancel_link(app->tracker());
  co_return null_answer();
}

asio::awaitable<CommandResult> unlink_task(std::shared_ptr<App> app, ArgValue) {
  co_return json::serialize(unlink_command(app->tracker()), json::Form::compact);
}

asio::awaitable<CommandResult> retry_uploads_task(std::shared_ptr<App> app, ArgValue) {
  std::shared_ptr<Tracker> tracker = app->shared_tracker();
  co_await retry_uploads(std::move(tracker));
  co_return null_answer();
}

// Adapters from the bodies' own signatures to the table's.
template <CommandResult (*Body)(App&)>
CommandResult plain(App& app, const ArgValue&) {
  // Each instantiation is a separate function matching MainBody, so bodies with narrower
  // signatures sit in the table without lambdas.
  return Body(app);
}
template <void (*Body)(App&)>
CommandResult answer_null(App& app, const ArgValue&) {
  // For bodies with no result: runs them and answers null.
  Body(app);
  return null_answer();
}
template <CommandResult (*Body)(App&, bool)>
CommandResult with_enabled(App& app, const ArgValue& enabled) {
  return Body(app, arg<bool>(enabled));
}
template <void (*Body)(App&, double)>
CommandResult with_height(App& app, const ArgValue& height) {
  Body(app, arg<double>(height));
  return null_answer();
}

// Every command, by its exact name.
const std::array<Command, 32> commands{{
    {"quit", {}, plain<quit>},
    {"open_site", ArgSpec{"path", ArgType::text}, nullptr, nullptr,
     [](App& a, const ArgValue& v, Responder r) { open_site(a, arg<std::string>(v), std::move(r)); }},
    {"km_to_miles", ArgSpec{"km", ArgType::number},
     [](App&, const ArgValue& v) { return km_to_miles(arg<double>(v)); }},
    {"get_settings", {}, plain<get_settings>},
    {"open_log_folder", {}, nullptr, nullptr,
     [](App& a, const ArgValue&, Responder r) { open_log_folder(a, std::move(r)); }},
    {"set_start_at_login", enabled_arg, with_enabled<set_start_at_login>},
    {"set_job_notifications", enabled_arg, with_enabled<set_job_notifications>},
    {"set_discord_status", enabled_arg, with_enabled<set_discord_status>},
    {"tray_panel_open_app", {}, plain<tray_panel_open_app>},
    {"set_testing_copy", enabled_arg, nullptr, set_testing_copy_task},
    {"keep_open", {}, answer_null<keep_open>},
    {"hide_to_tray", {}, answer_null<hide_to_tray>},
    {"popup_notice", {}, [](App& a, const ArgValue&) { return CommandResult(popup_notice(a)); }},
    {"popup_fit", height_arg, with_height<popup_fit>},
    {"popup_close", {}, answer_null<popup_close>},
    {"tray_panel_fit", height_arg, with_height<tray_panel_fit>},
    {"tray_panel_hide", {}, answer_null<hide_tray_panel>},
    {"test_popup", ArgSpec{"kind", ArgType::text}, nullptr, null_task},
    {"test_tray_panel", {}, nullptr, null_task},
    {"start_replay", {}, nullptr, start_replay_task},
    {"get_update", {}, get_update_main},
    {"check_update", {}, nullptr, check_update_task},
    {"install_update", {}, nullptr, install_update_task},
    {"get_games", {}, nullptr, get_games_task},
    {"install_plugin", game_arg, nullptr, install_plugin_task},
    {"remove_old_plugin", game_arg, nullptr, remove_old_plugin_task},
    {"get_status", {}, nullptr, get_status_task},
    {"get_summary", {}, nullptr, get_summary_task},
    {"start_link", {}, nullptr, start_link_task},
    {"cancel_link", {}, nullptr, cancel_link_task},
    {"unlink", {}, nullptr, unlink_task},
    {"retry_uploads", {}, nullptr, retry_uploads_task},
}};

// Built once from the table in the same order; command_names returns a span over this static
// array, valid for the program's life.
const std::array<std::string_view, commands.size()> names = [] {
  std::array<std::string_view, commands.size()> out{};
  for (std::size_t i = 0; i < commands.size(); ++i) out[i] = commands[i].name;
  return out;
}();

// Each case starts from a default that stays if the read fails; read_argument checks the reader's
// state before using anything found.
ArgValue read_typed(json::Reader& r, ArgType type) {
  switch (type) {
    case ArgType::text: {
      std::string text;
      r.read_string(text);
      return text;
    }
    case ArgType::number: {
      double number = 0;
      r.read_float(number);
      return number;
    }
    case ArgType::boolean: {
      bool flag = false;
      r.read_bool(flag);
      return flag;
    }
    case ArgType::game: {
      telemetry::Game game = telemetry::Game::ets2;
      r.read(game);
      return game;
    }
  }
  // Reached only for an ArgType outside the four enumerators, giving the empty monostate.
  return {};
}

}  // namespace

CommandResult command_failure(std::string message) {
  return tl::unexpected(CommandError{std::move(message), std::nullopt});
}

std::string error_json(const CommandError& error) {
  if (error.object_json) return *error.object_json;
  return json::serialize(error.message, json::Form::compact);
}

tl::expected<ArgValue, CommandError> read_argument(std::string_view command, const ArgSpec& spec,
                                                   std::string_view args_json) {
  // The whole document is read, strictly: a cut-off object, a key given twice or anything after
  // the object is refused like a wrong type, before the body can run.
  json::Reader r(args_json);
  std::optional<ArgValue> found;
  if (r.peek() == json::Kind::object) {
    json::ObjectReader object(r, "a map");
    while (auto key = object.next()) {
      // Keys other than the spec's are not read as the argument, so extra arguments do not by
      // themselves fail the call.
      if (*key != spec.key) continue;
      json::Reader& value = object.value();  // refuses the key a second time
      // A second copy of the key is refused by value(), leaving r in error, so it is never read
      // over the first.
      if (r.ok()) found = read_typed(value, spec.type);
    }
  } else {
    // For example [] or null is skipped whole and leaves found empty, giving the missing-key
    // error.
    r.skip();  // any other value holds no key
  }
  // Refuses any text after the value, such as a second object.
  r.finish();
  auto invalid = [&](std::string_view why) {
    return tl::unexpected(CommandError{
        fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, why), std::nullopt});
  };
  // A reader error wins over a missing key: a cut-off document reports the reader's message even
  // when the key was never reached.
  if (!r.ok()) return invalid(r.error().message);
  // For set_start_at_login with {} this gives: invalid args `enabled` for command
  // `set_start_at_login`: command set_start_at_login missing required key enabled.
  if (!found) return invalid(fmt::format("command {} missing required key {}", command, spec.key));
  return *std::move(found);
}

std::span<const std::string_view> command_names() { return names; }

bool handle_invoke(App& app, std::string_view name, std::string_view args_json, Responder respond) {
  const Command* command = nullptr;
  // A plain scan without break over the 32 names, compared exactly; the names all differ, so at
  // most one matches.
  for (const Command& c : commands) {
    if (c.name == name) command = &c;
  }
  if (command == nullptr) {
    respond(command_failure(fmt::format("Command {} not found", name)));
    return false;
  }
  ArgValue value;
  if (command->arg) {
    auto read = read_argument(command->name, *command->arg, args_json);
    if (!read) {
      respond(tl::unexpected(std::move(read.error())));
      // A known name with bad arguments still gives true; false is kept for unknown names.
      return true;
    }
    value = std::move(*read);
  }
  if (command->main != nullptr) {
    // Inline on the main thread, where the host calls this; handed over from anywhere else.
    app.host().run_on_main([&] { respond(command->main(app, value)); });
    return true;
  }
  if (command->later != nullptr) {
    // The later body gets a responder wrapped by answer_on_main, so its answer reaches the page
    // through the main thread even when its work ends elsewhere.
    app.host().run_on_main([&] { command->later(app, value, answer_on_main(app, std::move(respond))); });
    return true;
  }
  // The captured shared_ptr keeps the App alive until the task has posted its answer.
  spawn(app.executor(), [app = app.shared_from_this(), body = command->task, value = std::move(value),
                         respond = std::move(respond)]() -> asio::awaitable<void> {
    std::shared_ptr<App> running = app;
    ArgValue given = value;
    // The body takes its arguments by value, so it gets its own copies while the captures stay for
    // the post below.
    CommandResult result = co_await body(std::move(running), std::move(given));
    // The page is answered on the main thread, as a main-thread command is.
    app->host().post([respond, result = std::move(result)] { respond(result); });
  });
  return true;
}

CommandResult quit(App& app) {
  // The loop is asked to end through run_on_main, and the page is still answered null.
  app.host().run_on_main([&] { app.host().quit(0); });
  return null_answer();
}

void open_site(App& app, const std::string& path, Responder respond) {
  // A path like /games passes; games, //x and anything with a backslash are refused before any
  // address is built.
  const bool valid = !path.empty() && path.front() == '/' && !path.starts_with("//") &&
                     path.find('\\') == std::string::npos;
  if (!valid) return respond(command_failure(fmt::format("Not a page on Quobe: {}", path)));
  // The page's address is the tracker's API base followed by path.
  const std::string address = app.tracker().api.base + path;
  // The page is answered from the opener's outcome, after the browser has taken the address or
  // failed to.
  app.opener().open(address, answer_opened(address, std::move(respond)));
}

// No responder: the opener's outcome goes to link_page_outcome, which lets the pairing report a
// verification page no browser took.
void open_url(App& app, const std::string& url) { app.opener().open(url, link_page_outcome(app.shared_tracker(), url)); }

CommandResult km_to_miles(double km) {
  // For example 10 km gives about 6.2137, serialized as a compact JSON number.
  return json::serialize(km / 1.609344, json::Form::compact);
}

void open_log_folder(App& app, Responder respond) {
  const std::filesystem::path folder = app.log().folder();
  const std::filesystem::path file = app.log().file();
  // Built first so each of the three branches answers through it, with the folder's path in any
  // failure.
  platform::Opened done = answer_opened(folder.string(), std::move(respond));
  std::error_code error;
  // The error_code form does not throw; a folder that cannot be examined counts as missing.
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::is_directory(status)) {
    // A path naming something other than a directory fails with not_a_directory, a missing one
    // with no_such_file_or_directory.
    const auto why = std::filesystem::exists(status) ? std::errc::not_a_directory
                                                     : std::errc::no_such_file_or_directory;
    done(tl::unexpected(std::make_error_code(why).message()));
  } else if (std::filesystem::is_regular_file(file, error)) {
    app.opener().show_file(file, std::move(done));
  } else {
    app.opener().open(folder.string(), std::move(done));
  }
}

CommandResult tray_panel_open_app(App& app) {
  // The panel is hidden before the main window is shown.
  hide_tray_panel(app);
  show_main_window(app);
  return null_answer();
}

CommandResult start_replay() {
  return command_failure("Replays are only available in development builds.");
}

UpdateListener update_listener(const std::shared_ptr<App>& app) {
  // Holds the App weakly, so an update after the App is gone is dropped; the payload is serialized
  // when the change arrives, so later changes to info cannot alter it, and emit_event's result is
  // ignored.
  return [weak = std::weak_ptr<App>(app)](const UpdateInfo& info) {
    auto alive = weak.lock();
    if (!alive) return;
    // In order of the changes: the host runs what is posted in turn.
    alive->host().post([alive, payload = json::serialize(info, json::Form::compact)] {
      (void)alive->host().emit_event("update", payload);
    });
  };
}

}  // namespace quobe::tracker
