#include "quobe/tracker/host.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace quobe::tracker {

namespace {

// The waiting side of a hand-off. It is released when the posted function is destroyed, whether
// the host ran it first or dropped it unrun (its event loop ended): either way nothing will run it
// any more.
struct Handoff {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool ran = false;
};

class Release {
 public:
  explicit Release(std::shared_ptr<Handoff> h) : handoff(std::move(h)) {}
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() {
    {
      std::lock_guard lock(handoff->mutex);
      handoff->done = true;
    }
    handoff->finished.notify_all();
  }

 private:
  std::shared_ptr<Handoff> handoff;
};

}  // namespace

WindowOptions card_window(std::string label, std::string page, LogicalSize size, LogicalPoint position) {
  return {.label = std::move(label),
          .page = std::move(page),
          .title = "Quobe",
          .size = size,
          .position = position,
          .resizable = false,
          .decorations = false,
          .transparent = true,
          .always_on_top = true,
          .skip_taskbar = true,
          .shadow = false};
}

std::string_view dom_event_name(DomEvent event) {
  switch (event) {
    case DomEvent::shown: return "quobe-shown";
    case DomEvent::notice: return "quobe-notice";
  }
  return {};
}

bool Host::run_on_main(const std::function<void()>& f) {
  if (is_main_thread()) {
    f();
    return true;
  }
  auto handoff = std::make_shared<Handoff>();
  auto release = std::make_shared<Release>(handoff);
  // f stays valid meanwhile: this thread waits below until the posted function is gone.
  post([&f, handoff, release = std::move(release)] {
    f();
    std::lock_guard lock(handoff->mutex);
    handoff->ran = true;
  });
  std::unique_lock lock(handoff->mutex);
  handoff->finished.wait(lock, [&] { return handoff->done; });
  return handoff->ran;
}

}  // namespace quobe::tracker
