/*
 * Joins a freshly created App to the listeners made before it, and starts its update checks.
 * build_app comes first: start_update_checks needs the App it returns.
 */
#include "quobe/tracker/app_start.hpp"

#include <utility>

#include "quobe/tracker/commands.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/update.hpp"

namespace quobe::tracker {

std::shared_ptr<App> build_app(AppSetup setup, AppLink& link) {
  auto app = App::create(std::move(setup));
  link.attach(app);
  // Only a weak reference is held, so a popup that arrives after the App is gone is dropped.
  app->tracker().set_popup_listener([weak = std::weak_ptr<App>(app)](PopupNotice notice) {
    if (auto alive = weak.lock()) show_popup(*alive, std::move(notice));
  });
  return app;
}

void start_update_checks(const std::shared_ptr<App>& app) {
  if (!app->updater()) return;
  spawn(app->executor(), update_check_schedule(app->updates, app->updater(), update_listener(app),
                                               app->tracker().shared_clock()));
}

}  // namespace quobe::tracker
