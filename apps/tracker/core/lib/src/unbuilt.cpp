// The commands of the self-update and game modules until those modules are wired in. Each answers
// as a failure, so the pages show that the feature is missing instead of waiting for an answer.

#include "quobe/tracker/commands.hpp"

namespace quobe::tracker {

namespace {

CommandResult not_available_yet() { return command_failure("Not available in this build yet."); }

}  // namespace

CommandResult unbuilt_get_update(App&) { return not_available_yet(); }
CommandResult unbuilt_check_update(App&) { return not_available_yet(); }
CommandResult unbuilt_install_update(App&) { return not_available_yet(); }
CommandResult unbuilt_get_games(App&) { return not_available_yet(); }
CommandResult unbuilt_install_plugin(App&, telemetry::Game) { return not_available_yet(); }
CommandResult unbuilt_remove_old_plugin(App&, telemetry::Game) { return not_available_yet(); }

}  // namespace quobe::tracker
