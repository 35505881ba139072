// quobe-headless: runs the tracker's core as the program does (data folder, tracker.log, store
// files, the telemetry reader and the tracking task), without windows and without the server link.
// Each status push is printed as one line of JSON on standard output. SIGINT or SIGTERM stops it
// cleanly; nothing needs saving then, the store files are always up to date.
//
//   build/asan/tools/headless/quobe-headless
//   XDG_DATA_HOME=/tmp/q QUOBE_TELEMETRY_SHM=/drive quobe-headless --quiet

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/core_startup.hpp"

namespace {

using quobe::tracker::Status;

// What the pages would show of the tracking, keys and values as in the status payload.
std::string status_line(const Status& status) {
  std::string line;
  {
    quobe::json::Writer w(line, quobe::json::Form::compact);
    auto o = w.object();
    o.field("game", status.game);
    o.field("game_problem", status.game_problem);
    o.field("current_job", status.current_job);
    auto& live = o.key("live");
    if (status.live) {
      auto l = live.object();
      l.field("speed_kmh", status.live->speed_kmh);
      l.field("driven_km", status.live->driven_km);
      l.field("fuel_used_l", status.live->fuel_used_l);
      l.field("cargo_damage", status.live->cargo_damage);
      l.field("paused", status.live->paused);
      l.field("multiplayer", status.live->multiplayer);
      l.field("x", status.live->x);
      l.field("z", status.live->z);
    } else {
      live.null();
    }
    o.field("queued", status.queued);
    o.field("last_error", status.last_error);
  }
  line.push_back('\n');
  return line;
}

int usage(std::FILE* out) {
  std::fputs(
      "usage: quobe-headless [--quiet]\n"
      "Runs the tracking core: data folder under $XDG_DATA_HOME (or ~/.local/share),\n"
      "the shared block named by $QUOBE_TELEMETRY_SHM (or /QuobeTelemetry).\n"
      "Prints each status push as a line of JSON unless --quiet. Stops on SIGINT or SIGTERM.\n",
      out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      return usage(stdout);
    } else {
      return usage(stderr);
    }
  }

  // Blocked before any thread starts, so every thread inherits the mask and only sigwait below
  // receives the two signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::mutex out_lock;
  quobe::tracker::CoreOptions options;
  if (!quiet) {
    options.status_listener = [&out_lock](Status status) {
      const std::string line = status_line(status);
      std::lock_guard lock(out_lock);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    };
  }
  auto core = quobe::tracker::start_core(std::move(options));
  if (!core) {
    std::fprintf(stderr, "quobe-headless: %s\n", core.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "quobe-headless: tracking; data folder %s\n",
               (*core)->data_folder().c_str());

  int received = 0;
  while (sigwait(&stop_signals, &received) != 0) {
  }
  (*core)->stop();
  std::fprintf(stderr, "quobe-headless: stopped\n");
  return 0;
}
