#include "quobe/desktop/run.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include "quobe/config/config.hpp"
#include "quobe/desktop/page_scheme.hpp"
#include "quobe/desktop/single_instance.hpp"
#include "quobe/tracker/app_start.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/tray.hpp"

namespace quobe::desktop {

namespace {

constexpr unsigned context_stack_bytes = 8u * 1024u * 1024u;

[[noreturn]] void fatal(const std::string& message, int code = 1) {
  std::fprintf(stderr, "quobe: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(code);
}

// The compiled configuration, checked, built on a thread of its own with a deep stack.
config::AppContext make_context() {
  std::optional<tl::expected<config::AppContext, std::string>> made;
  std::unique_ptr<QThread> thread(QThread::create([&made] { made.emplace(config::make_app_context()); }));
  thread->setObjectName(QStringLiteral("app-context"));
  thread->setStackSize(context_stack_bytes);
  thread->start();
  thread->wait();
  if (!made) fatal("unable to create thread with 8MiB stack");
  if (!*made) fatal("the application context failed during its creation: " + made->error(), 101);
  return **made;
}

}  // namespace

Running::~Running() {
  if (core) core->stop();
}

tl::expected<std::unique_ptr<Running>, std::string> setup_app(const std::shared_ptr<DesktopHost>& host,
                                                              std::span<const std::string> arguments) {
  auto link = std::make_shared<tracker::AppLink>();
  auto core = tracker::start_core(
      {.status_listener = tracker::tray_status_listener(link), .discord_presence = true});
  if (!core) return tl::unexpected(core.error());
  auto app = tracker::start_app({.host = host, .tracker = (*core)->tracker()}, *link);
  host->attach(app);
  const std::string first = tracker::start_tray(*app);
  host->build_tray(first, tracker::tray_tooltip(first));
  if (std::find(arguments.begin(), arguments.end(), "--autostart") == arguments.end()) {
    tracker::show_main_window(*app);
  }
  auto running = std::make_unique<Running>();
  running->core = *std::move(core);
  running->app = std::move(app);
  return running;
}

int run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string identifier(config::identity().identifier);

  // First the single-instance guard: a later launch builds nothing, shows nothing and writes no
  // log line; it hands its arguments to the running copy and ends with 0, reached or not.
  const QString instance_folder = SingleInstance::default_folder();
  SingleInstance guard(instance_folder, QString::fromStdString(identifier));
  if (!guard.claim()) {
    QCoreApplication handing_over(argc, argv);
    SingleInstance::hand_over(instance_folder, QString::fromStdString(identifier),
                              {arguments, QDir::currentPath().toStdString()});
    return 0;
  }

  // The pages' scheme must be known before the application exists.
  register_page_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const config::AppContext context = make_context();

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quobe"));
  QApplication::setApplicationDisplayName(QString::fromUtf8(context.identity.product_name.data(),
                                                            static_cast<qsizetype>(context.identity.product_name.size())));
  QApplication::setApplicationVersion(QString::fromUtf8(context.identity.version.data(),
                                                        static_cast<qsizetype>(context.identity.version.size())));
  QGuiApplication::setDesktopFileName(QString::fromStdString(identifier));
  QApplication::setWindowIcon(application_icon());
  // The tracker lives in the tray: hiding or closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  auto host = std::make_shared<DesktopHost>();
  host->create_main_window(context.main_window);

  // Launches that come before setup has made the App wait for it.
  std::vector<Handover> early;
  if (!guard.listen([&host, &early](Handover handover) {
        if (auto app = host->app()) {
          tracker::on_second_instance(*app, handover.arguments);
        } else {
          early.push_back(std::move(handover));
        }
      })) {
    std::fprintf(stderr, "quobe: later launches cannot reach this copy: %s\n",
                 qPrintable(guard.socket_path()));
  }

  std::unique_ptr<Running> running;
  QTimer::singleShot(0, [&] {
    auto started = setup_app(host, arguments);
    if (!started) fatal(started.error());
    running = *std::move(started);
    for (const Handover& handover : early) tracker::on_second_instance(*running->app, handover.arguments);
    early.clear();
  });

  const int code = QApplication::exec();
  host->shut_down();
  running.reset();
  host.reset();
  return code;
}

}  // namespace quobe::desktop
