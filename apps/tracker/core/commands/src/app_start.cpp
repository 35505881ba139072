/*
 * Spawns the update check schedule on the App's executor with its update state, updater, page
 * listener and the Tracker's clock.
 */
#include "quobe/tracker/app_start.hpp"

#include <utility>

#include "quobe/tracker/commands.hpp"
#include "quobe/tracker/update.hpp"

namespace quobe::tracker {

void start_update_checks(const std::shared_ptr<App>& app) {
  if (!app->updater()) return;
  spawn(app->executor(), update_check_schedule(app->updates, app->updater(), update_listener(app),
                                               app->tracker().shared_clock()));
}

}  // namespace quobe::tracker
