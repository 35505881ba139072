#include "quobe/tracker/app_start.hpp"

#include <utility>

#include "quobe/tracker/popup.hpp"

namespace quobe::tracker {

std::shared_ptr<App> start_app(AppSetup setup, AppLink& link) {
  auto app = App::create(std::move(setup));
  link.attach(app);
  app->tracker().set_popup_listener([weak = std::weak_ptr<App>(app)](PopupNotice notice) {
    if (auto alive = weak.lock()) show_popup(*alive, std::move(notice));
  });
  return app;
}

}  // namespace quobe::tracker
