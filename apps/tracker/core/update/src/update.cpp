/*
 * Holds the update state that the pages show and moves it through checking, available,
 * downloading, installing, up to date and failed as checks and installs run. check_for_update and
 * install_update both try updates->work and give up at once if it is held, instead of waiting.
 * Every change goes through set_update_state, which stores the state and then hands a fresh
 * snapshot to the listener; write_json turns a snapshot into the object the pages read. A found
 * offer is stored in pending before the state says Available, and install_update takes it from
 * there.
 */
#include "quobe/tracker/update.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "quobe/config/config.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

namespace {

using namespace update_state;

// The first scheduled check comes a minute after the schedule starts, and each later one six hours
// after the previous check ended.
constexpr auto first_check_delay = std::chrono::seconds(60);
constexpr auto check_period = std::chrono::seconds(21600);

// A check or an install is under way in these states: no check starts from them.
bool busy(const UpdateState& state) {
  return std::holds_alternative<Checking>(state) || std::holds_alternative<Downloading>(state) ||
         std::holds_alternative<Installing>(state);
}

// Release notes worth showing: at least one character that is not white space. Notes that are no
// valid UTF-8 count as text (their writer shows the broken bytes as replacement characters).
std::optional<std::string> shown_notes(std::optional<std::string> notes) {
  // Notes made only of white space, such as "  \n", are dropped so the pages show no empty notes.
  if (notes && json::valid_utf8(*notes) && json::only_unicode_white_space(*notes)) return std::nullopt;
  return notes;
}

// Adds the fields of each state to the object; states without data add none, so only Available,
// Downloading and Failed carry extra fields.
struct StateFields {
  json::ObjectWriter& o;
  void operator()(const Idle&) const {}
  void operator()(const Checking&) const {}
  void operator()(const UpToDate&) const {}
  void operator()(const Available& s) const {
    o.field("version", s.version);
    o.field("notes", s.notes);
  }
  void operator()(const Downloading& s) const {
    o.field("downloaded", s.downloaded);
    o.field("total", s.total);
  }
  void operator()(const Installing&) const {}
  void operator()(const Failed& s) const { o.field("message", s.message); }
};

}  // namespace

// These names are the values written into the "state" field.
std::string_view state_name(const UpdateState& state) {
  struct Name {
    std::string_view operator()(const Idle&) const { return "idle"; }
    std::string_view operator()(const Checking&) const { return "checking"; }
    std::string_view operator()(const UpToDate&) const { return "up_to_date"; }
    std::string_view operator()(const Available&) const { return "available"; }
    std::string_view operator()(const Downloading&) const { return "downloading"; }
    std::string_view operator()(const Installing&) const { return "installing"; }
    std::string_view operator()(const Failed&) const { return "failed"; }
  };
  return std::visit(Name{}, state);
}

void write_json(json::Writer& w, const UpdateInfo& info) {
  auto o = w.object();
  o.field("current_version", info.current_version);
  o.field("state", state_name(info.state));
  std::visit(StateFields{o}, info.state);
}

bool job_in_progress(Tracker& tracker) {
  return tracker.state.with([](const TrackerState& s) { return s.current_job.has_value(); });
}

UpdateInfo update_info(Updates& updates) {
  // Copied under the guard, so the snapshot returned does not change while other code sets the
  // state.
  UpdateState state = updates.state.with([](const UpdateState& s) { return s; });
  return UpdateInfo{std::string(config::identity().version), std::move(state)};
}

// The state is stored before the listener runs, so a listener that reads it back sees the new one.
void set_update_state(Updates& updates, UpdateState state, const UpdateListener& emit) {
  updates.state.with([&state](UpdateState& s) { s = std::move(state); });
  if (!emit) return;
  try {
    emit(update_info(updates));
  } catch (...) {
    // A payload the pages cannot get is dropped; the new state stands.
  }
}

asio::awaitable<UpdateInfo> check_for_update(std::shared_ptr<Updates> updates,
                                             std::shared_ptr<Updater> updater, UpdateListener emit,
                                             bool report) {
  // When another check or an install holds the work, the caller gets the state as it stands.
  auto work = updates->work.try_lock();
  if (!work) co_return update_info(*updates);
  UpdateState began = updates->state.with([](const UpdateState& s) { return s; });
  // A successful install leaves the state Installing, so from then on every check returns here
  // without changing it.
  if (busy(began)) co_return update_info(*updates);

  set_update_state(*updates, Checking{}, emit);
  tl::expected<std::optional<UpdateOffer>, std::string> found = co_await updater->check();

  UpdateState outcome;
  if (!found) {
    // A failed scheduled check puts back the state it began from, so an offer already shown stays
    // shown; only a check the player asked for shows Failed.
    outcome = report ? UpdateState(Failed{std::string(check_failed_prefix) + found.error()}) : began;
  } else if (!found->has_value()) {
    outcome = UpToDate{};
  } else if ((*found)->did_not_start_here) {
    // Not the newest version for this computer, and none to install: a player who asked hears why;
    // the schedule keeps quiet.
    outcome = report ? UpdateState(Failed{fmt::format(fmt::runtime(did_not_start_here_text), (*found)->version)}) : began;
  } else {
    UpdateOffer offer = std::move(**found);
    Available available{offer.version, shown_notes(offer.notes)};
    // Kept before the state says so: a page that installs on the event finds it.
    updates->pending.with([&offer](std::optional<UpdateOffer>& p) { p = std::move(offer); });
    outcome = std::move(available);
  }
  set_update_state(*updates, std::move(outcome), emit);
  co_return update_info(*updates);
}

asio::awaitable<void> update_check_schedule(std::shared_ptr<Updates> updates,
                                            std::shared_ptr<Updater> updater, UpdateListener emit,
                                            std::shared_ptr<platform::Clock> clock) {
  co_await platform::sleep_for(*clock, first_check_delay);
  for (;;) {
    // Copies as locals, moved in: never temporaries beside the co_await (see runtime.hpp).
    std::shared_ptr<Updates> checked = updates;
    std::shared_ptr<Updater> checker = updater;
    UpdateListener listener = emit;
    // The result is dropped; the schedule reaches the pages only through the listener.
    [[maybe_unused]] UpdateInfo ignored =
        co_await check_for_update(std::move(checked), std::move(checker), std::move(listener), false);
    co_await platform::sleep_for(*clock, check_period);
  }
}

UpdateInfo get_update(Updates& updates) { return update_info(updates); }

asio::awaitable<UpdateInfo> check_update(std::shared_ptr<Updates> updates,
                                         std::shared_ptr<Updater> updater, UpdateListener emit) {
  // A check the player asked for: report is true, so failures are shown.
  co_return co_await check_for_update(std::move(updates), std::move(updater), std::move(emit), true);
}

asio::awaitable<tl::expected<void, std::string>> install_update(std::shared_ptr<Updates> updates,
                                                                std::shared_ptr<Updater> updater,
                                                                JobInProgress job_in_progress,
                                                                UpdateListener emit) {
  // Refused before the work is taken, while the tracker has a job under way.
  if (job_in_progress && job_in_progress()) {
    co_return tl::unexpected(std::string(job_in_progress_text));
  }
  // Copied, not taken: pending keeps the offer, so an install that fails can be started again with
  // it.
  std::optional<UpdateOffer> offer =
      updates->pending.with([](const std::optional<UpdateOffer>& p) { return p; });
  if (!offer) co_return tl::unexpected(std::string(no_update_text));
  auto work = updates->work.try_lock();
  // The message depends on whether the state says Checking; any other holder is taken to be an
  // install.
  if (!work) {
    const bool checking =
        updates->state.with([](const UpdateState& s) { return std::holds_alternative<Checking>(s); });
    co_return tl::unexpected(std::string(checking ? check_running_text : install_running_text));
  }

  // Starts at zero bytes with no known total, before the first chunk arrives.
  set_update_state(*updates, Downloading{0, std::nullopt}, emit);
  // The counters belong to this one install; the facility calls the callbacks one at a time.
  auto progress = std::make_shared<DownloadProgress>();
  ChunkCallback on_chunk = [updates, progress, emit](std::uint64_t length,
                                                     std::optional<std::uint64_t> total) {
    if (auto report = progress->add(length, total)) set_update_state(*updates, *report, emit);
  };
  // Called once the package has fully arrived, so Installing also covers the signature check that
  // follows.
  DownloadDoneCallback on_done = [updates, emit] { set_update_state(*updates, Installing{}, emit); };

  // A copy, since the offer itself is still needed for install.
  UpdateOffer to_download = *offer;
  tl::expected<std::string, std::string> package =
      co_await updater->download(std::move(to_download), std::move(on_chunk), std::move(on_done));
  tl::expected<void, std::string> installed;
  if (package) {
    std::string bytes = std::move(*package);
    installed = co_await updater->install(std::move(*offer), std::move(bytes));
  } else {
    installed = tl::unexpected(std::move(package.error()));
  }
  // On success the state is left as Installing; whether the new version runs is judged after the
  // hand over.
  if (!installed) {
    std::string message = std::string(install_failed_prefix) + installed.error();
    set_update_state(*updates, Failed{message}, emit);
    co_return tl::unexpected(std::move(message));
  }
  co_return tl::expected<void, std::string>{};
}

// Reports only when at least report_step bytes have come since the last report, or when the count
// reaches the announced total, so the final count is reported when a total is known. Without a
// total, a last stretch shorter than report_step is never reported.
std::optional<Downloading> DownloadProgress::add(std::uint64_t length,
                                                 std::optional<std::uint64_t> total) {
  downloaded_ += length;
  if (downloaded_ - last_reported_ >= report_step || (total && downloaded_ == *total)) {
    last_reported_ = downloaded_;
    return Downloading{downloaded_, total};
  }
  return std::nullopt;
}

}  // namespace quobe::tracker
