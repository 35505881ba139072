/*
 * Takes SIGTERM, SIGINT and SIGHUP away from their default action and hands them to one detached
 * thread that waits for them with sigwait. The first such signal runs the handler. Any later one
 * restores the default action, which ends the process.
 */
#include "quobe/platform/termination.hpp"

#include <pthread.h>
#include <signal.h>

#include <utility>

#include "posix.hpp"
#include "quobe/platform/threads.hpp"

namespace quobe::platform {

namespace {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

tl::expected<void, std::string> on_termination_request(std::function<void()> handler) {
  const sigset_t set = termination_signals();
  // Threads started after this, including the waiting thread, inherit the blocked mask, so these
  // signals reach them only through sigwait.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) {
    return tl::unexpected("the signals that end the program can't be taken over: " + posix::error_text(rc));
  }
  auto started = start_detached_thread("termination", [set, handler = std::move(handler)] {
    bool asked = false;
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      if (!asked) {
        asked = true;
        handler();
        continue;
      }
      // Asked again while the way out is under way: the default action, which ends the process.
      const sigset_t one = [signal] {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, signal);
        return s;
      }();
      ::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      ::raise(signal);
    }
  });
  if (!started) {
    // Without a waiting thread, the block is undone so these signals end the program as before.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return tl::unexpected(started.error());
  }
  return {};
}

}  // namespace quobe::platform
