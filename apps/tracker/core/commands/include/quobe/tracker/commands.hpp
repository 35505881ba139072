#pragma once
// The commands that the pages call by name, with one JSON object of named arguments, and the one
// handler that dispatches them. A command is a plain function of the App and its arguments that
// gives the answer's JSON text or an error, so tests call commands without any window.
//
//   // the host's page bridge, on the main thread, for each call of a page:
//   handle_invoke(*app, name, args_json, [reply](CommandResult result) {
//     if (result) reply.resolve(*result);             // JSON text
//     else reply.reject(error_json(result.error()));  // JSON text: a string, or {kind, message}
//   });
//
// Main-thread commands answer before handle_invoke returns. Task commands run on the runtime and
// answer later, again on the main thread; so do open_site and open_log_folder, which start the
// opener on the main thread and answer once it has ended, never holding the window up meanwhile.
// Each call is answered exactly once (unless the program ends first). A call's arguments are read
// whole by the strict JSON reader before the body runs: a missing key, a value of the wrong type,
// the key given twice or a document the reader refuses (cut off, text after the object) ends it
// with "invalid args `{key}` for command `{name}`: {why}".

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/app.hpp"

namespace quobe::tracker {

// ---------------------------------------------------------------------------------------------
// Answers

struct CommandError {
  std::string message;  // what the page shows
  // Sent instead of the message as a JSON string: the {kind, message} object with which
  // install_plugin and remove_old_plugin fail.
  std::optional<std::string> object_json;
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// The answer: the JSON text of the result ("null" for none), or the error.
using CommandResult = tl::expected<std::string, CommandError>;

CommandResult command_failure(std::string message);
inline CommandResult null_answer() { return std::string("null"); }

// The error as the page receives it: the object, else the message as a JSON string.
std::string error_json(const CommandError& error);

// ---------------------------------------------------------------------------------------------
// Arguments

enum class ArgType { text, number, boolean, game };
struct ArgSpec {
  std::string_view key;
  ArgType type;
};
using ArgValue = std::variant<std::monostate, std::string, double, bool, telemetry::Game>;

// Reads `spec.key` from the call's arguments (a JSON object; any other JSON value holds no key) as
// its type, or gives the bridge's argument error for `command`.
tl::expected<ArgValue, CommandError> read_argument(std::string_view command, const ArgSpec& spec,
                                                   std::string_view args_json);

// ---------------------------------------------------------------------------------------------
// Dispatch

using Responder = std::function<void(CommandResult)>;

// Routes a call by its exact name (case and all). An unknown name is answered with
// "Command {name} not found" and gives false. The host calls it on the main thread; main-thread
// commands then answer before it returns.
bool handle_invoke(App& app, std::string_view name, std::string_view args_json, Responder respond);

// The names of every command, in the order of the table.
std::span<const std::string_view> command_names();

// ---------------------------------------------------------------------------------------------
// The bodies served here (the others live with their modules)

// Asks the event loop to end with exit code 0.
CommandResult quit(App& app);
// The web service's page at `path` (begins with "/", not "//", no "\") in the default browser;
// answered once the browser has taken it, or with "Couldn't open {address}: {why}".
void open_site(App& app, const std::string& path, Responder respond);
// The link opener's command, the pages' openUrl: `url` to the browser, and no answer. When no
// browser takes the verification page of the running link attempt, the pairing says so.
void open_url(App& app, const std::string& url);
// km / 1.609344, unrounded.
CommandResult km_to_miles(double km);
// tracker.log selected in the file manager, or the data folder when there is no log yet; answered
// once that has been shown, or with "Couldn't open {data folder}: {why}".
void open_log_folder(App& app, Responder respond);
// The tray panel's button that opens the full window.
CommandResult tray_panel_open_app(App& app);
// Always "Replays are only available in development builds.".
CommandResult start_replay();

// Hands each new update payload to every page as the event "update", through the main thread.
UpdateListener update_listener(const std::shared_ptr<App>& app);

}  // namespace quobe::tracker
