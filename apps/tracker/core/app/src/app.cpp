/*
 * Builds the App from its setup, filling in the platform's own opener, environment and program
 * where the setup leaves them empty, and keeps a weak link to one App behind a mutex. SystemOpener
 * forwards opening and file showing to the platform calls.
 */
#include "quobe/tracker/app.hpp"

#include <utility>

#include "quobe/platform/autostart.hpp"
#include "quobe/platform/open.hpp"

namespace quobe::tracker {

namespace {

class SystemOpener final : public Opener {
 public:
  tl::expected<void, std::string> open(const std::string& target) override {
    return platform::open_with_default_handler(target);
  }
  tl::expected<void, std::string> show_file(const std::filesystem::path& file) override {
    return platform::show_in_file_manager(file);
  }
};

}  // namespace

std::shared_ptr<Opener> system_opener() { return std::make_shared<SystemOpener>(); }

std::shared_ptr<App> App::create(AppSetup setup) {
  return std::make_shared<App>(Private{}, std::move(setup));
}

App::App(Private, AppSetup setup)
    : shell(setup.tracker->folder(), load_prefs(setup.tracker->folder()).tray_notice_seen),
      store{setup.tracker->folder()},
      host_(std::move(setup.host)),
      tracker_(std::move(setup.tracker)),
      opener_(setup.opener ? std::move(setup.opener) : system_opener()),
      env_(setup.env ? std::move(setup.env) : platform::process_environment()),
      program_(setup.program ? std::move(setup.program) : platform::current_program) {}

void AppLink::attach(const std::shared_ptr<App>& app) {
  std::lock_guard lock(mutex_);
  // Only the first App is kept while it lives; a later attach is ignored until that App is gone,
  // then replaces it.
  if (app_.expired()) app_ = app;
}

std::shared_ptr<App> AppLink::app() const {
  std::lock_guard lock(mutex_);
  return app_.lock();
}

}  // namespace quobe::tracker
