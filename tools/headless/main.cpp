// quobe-headless: runs the tracker's core as the program does (data folder, tracker.log, store
// files, the telemetry reader and the tracking task, and the server link: the web service at
// QUOBE_API_URL, the login from auth.json, the account refresh and the upload loop), without
// windows. Each status push is printed as the pages receive it, one line of JSON on standard
// output. SIGINT, SIGTERM or SIGHUP stops it cleanly; nothing needs saving then, the store files
// are always up to date, and a request during the start ends it at once.
//
// --link links the tracker to an account as the main window's link button does: it prints the
// code to confirm and the address of the page to confirm it on, opens that page in the browser
// (unless --no-browser), and prints the outcome once the web service has answered.
//
//   build/asan/tools/headless/quobe-headless
//   XDG_DATA_HOME=/tmp/q QUOBE_TELEMETRY_SHM=/drive quobe-headless --quiet
//   QUOBE_API_URL=http://127.0.0.1:8080 quobe-headless --quiet --link --no-browser

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "quobe/platform/termination.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/core_startup.hpp"
#include "quobe/tracker/pairing.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/status_payload.hpp"

namespace {

using quobe::tracker::PairingInfo;
using quobe::tracker::Status;
using quobe::tracker::Tracker;

// A text from the web service, fit for a terminal: control characters (C0, DEL and C1, which
// could move the cursor or rewrite the screen) become "?".
std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back('?');
    } else if (c1) {
      out.push_back('?');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Whole lines to standard output or standard error, never mixed with one another.
class Output {
 public:
  void line(std::FILE* to, std::string_view text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
  }

 private:
  std::mutex mutex_;
};

// The --link attempt as the runner follows it: its start comes from a task on the core, its end
// is read from a fresh status after each status push, and both are told on standard output.
class LinkWatch {
 public:
  void started(tl::expected<PairingInfo, std::string> start) {
    {
      std::lock_guard lock(mutex_);
      start_ = std::move(start);
    }
    changed_.notify_all();
  }
  void pushed() {
    {
      std::lock_guard lock(mutex_);
      ++pushes_;
    }
    changed_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }
  bool failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  // On a thread of its own, until the attempt has ended or stop() is called. When the attempt
  // cannot start, asks the process to stop (SIGTERM) and failed() becomes true.
  void follow(Tracker& tracker, const std::optional<std::string>& token_before, Output& out) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || start_.has_value(); });
    if (stopping_) return;
    if (!*start_) {
      failed_ = true;
      const std::string why = terminal_safe(start_->error());
      lock.unlock();
      out.line(stderr, fmt::format("quobe-headless: linking could not start: {}", why));
      ::kill(::getpid(), SIGTERM);
      return;
    }
    const PairingInfo info = **start_;
    lock.unlock();
    out.line(stdout, fmt::format("User code: {}", terminal_safe(info.user_code)));
    out.line(stdout, fmt::format("Verification address: {}", terminal_safe(info.verification_url)));

    for (;;) {
      lock.lock();
      if (stopping_) return;
      const std::uint64_t seen = pushes_;
      lock.unlock();
      // A fresh copy rather than the pushed ones, which other tasks may deliver out of order.
      // Every end of an attempt is pushed, so a change after this copy wakes the wait below.
      const Status status = quobe::tracker::status_snapshot(tracker);
      if (!status.pairing) {
        if (status.linked && quobe::tracker::login_token(tracker) != token_before) {
          out.line(stdout, fmt::format("Linked to an account: {}",
                                       terminal_safe(status.driver_name.value_or(""))));
        } else {
          out.line(stdout, fmt::format("Linking stopped: {}",
                                       terminal_safe(status.last_error.value_or(
                                           "the code expired or was refused"))));
        }
        return;
      }
      lock.lock();
      changed_.wait(lock, [&] { return stopping_ || pushes_ != seen; });
      lock.unlock();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<tl::expected<PairingInfo, std::string>> start_;
  std::uint64_t pushes_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
};

// A request to stop (SIGINT, SIGTERM or SIGHUP). Until the core runs there is nothing to stop
// cleanly and the process ends at once: a start held up by a slow disk must not hold up the stop.
class StopRequest {
 public:
  void ask() {
    std::lock_guard lock(mutex_);
    if (!running_) std::_Exit(0);
    asked_ = true;
    changed_.notify_all();
  }
  void started() {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return asked_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool asked_ = false;
};

int usage(std::FILE* out) {
  std::fputs(
      "usage: quobe-headless [--quiet] [--link [--no-browser]] [--tick-ms N]\n"
      "Runs the tracking core and the server link: data folder under $XDG_DATA_HOME (or\n"
      "~/.local/share), the shared block named by $QUOBE_TELEMETRY_SHM (or /QuobeTelemetry),\n"
      "the web service at $QUOBE_API_URL (or the built-in address).\n"
      "Prints each status push as a line of JSON unless --quiet. Stops on SIGINT, SIGTERM or SIGHUP.\n"
      "  --link        link this tracker to an account: prints the user code and the address\n"
      "                where to confirm it, opens that address in the browser, and prints the\n"
      "                outcome\n"
      "  --no-browser  with --link, leave the browser closed\n"
      "  --tick-ms N   read the block every N ms (10 to 1000) instead of every 250 ms, for\n"
      "                scripted drives that play faster than a game\n",
      out);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool quiet = false;
  bool link = false;
  bool no_browser = false;
  std::optional<int> tick_ms;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tick-ms" && i + 1 < argc) {
      const int ms = std::atoi(argv[++i]);
      if (ms < 10 || ms > 1000) return usage(stderr);
      tick_ms = ms;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--link") {
      link = true;
    } else if (arg == "--no-browser") {
      no_browser = true;
    } else if (arg == "--help" || arg == "-h") {
      return usage(stdout);
    } else {
      return usage(stderr);
    }
  }

  // Taken over before any thread starts, so that every thread leaves the signals to it.
  StopRequest stop;
  if (auto taken = quobe::platform::on_termination_request([&stop] { stop.ask(); }); !taken) {
    std::fprintf(stderr, "quobe-headless: %s\n", taken.error().c_str());
  }

  // Both outlive the core, whose tasks and listener use them.
  Output out;
  LinkWatch watch;
  quobe::tracker::CoreOptions options;
  options.discord_presence = true;
  if (tick_ms) options.tick_period = std::chrono::milliseconds(*tick_ms);
  options.status_listener = [&out, &watch, quiet, link](Status status) {
    if (!quiet) out.line(stdout, serialize_status(status));
    if (link) watch.pushed();
  };
  auto core = quobe::tracker::start_core(std::move(options));
  if (!core) {
    std::fprintf(stderr, "quobe-headless: %s\n", core.error().c_str());
    return 1;
  }
  stop.started();
  out.line(stderr, fmt::format("quobe-headless: tracking; data folder {}",
                               (*core)->data_folder().string()));

  std::thread follower;
  if (link) {
    std::shared_ptr<Tracker> tracker = (*core)->tracker();
    quobe::tracker::PairingDesktop desktop = quobe::tracker::system_pairing_desktop(tracker);
    if (no_browser) desktop.open_address = nullptr;
    std::optional<std::string> token_before = quobe::tracker::login_token(*tracker);
    quobe::tracker::spawn((*core)->executor(), [tracker, desktop, &watch]() -> asio::awaitable<void> {
      std::shared_ptr<Tracker> linking = tracker;
      quobe::tracker::PairingDesktop opener = desktop;
      auto start = co_await quobe::tracker::start_link(std::move(linking), std::move(opener));
      watch.started(std::move(start));
    });
    follower = std::thread([&watch, &out, tracker, token_before] {
      watch.follow(*tracker, token_before, out);
    });
  }

  stop.wait();
  watch.stop();
  if (follower.joinable()) follower.join();
  (*core)->stop();
  out.line(stderr, "quobe-headless: stopped");
  return watch.failed() ? 1 : 0;
}
