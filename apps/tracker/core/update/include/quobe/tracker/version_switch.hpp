#pragma once
// The switch from the running copy to the version that an update installed. An update counts only
// once the new version really runs; until then the old copy can always come back, and `current`
// (what a start at login runs) leads to the old version.
//
//   old copy                                        new copy: <root>/versions/<new>/bin/quobe --replacing=<old id> ...
//   ---------------------------------------------   ---------------------------------------------------------
//   install_version (`current` stays), start the
//   new copy by its own path                        claim: waits for the single-instance lock
//   hand over (PendingSwitch): the event loop ends,
//   the work stops, the store files are written,
//   the data folder and the single-instance lock
//   are let go; the start-sign channel listens      takes the lock, sets up in full (tray icon or window,
//   watch(): the new copy's process and the         tracking) and, once it has stayed up the settle time,
//   channel                                         switches `current` to its own version, then
//                                                   send_start_sign (settle_and_take_over)
//   heard it: this copy ends. The new copy failed (ended with a status other than 0, or by a
//   signal), or said nothing within the limit (from the start of the wait): it is ended, `current`
//   goes back (the new copy may have switched it before it died), the version is noted in
//   did-not-start and in the log, and this copy runs its own version again (with
//   take_update_failure's argument, so that the update card says it). The new copy ended with
//   status 0 before its sign (it was asked to end: a logout, the player's Quit; or a later launch
//   took the lock in the gap and handed its arguments over): `current` goes back all the same and
//   this copy runs its own version again, but nothing is noted and the card says nothing.
//
// The old copy may be asked to end while it waits (a logout): it ends at once and leaves all as it
// is; a new copy that runs on finishes its start and switches `current` itself. It may also be
// killed at any point of its wait: `current` then leads to the new version only if that one has run
// the settle time, and to the old one otherwise. A new copy that took over from an old copy that did
// not let go (and was ended) switches all the same.
//
// The two copies never work on the data folder together: the new one cannot take the data folder
// before the old one has let go of it, and the old one runs again only once the new one has ended.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/platform/local_server.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/tracker/sync.hpp"
#include "quobe/tracker/update_package.hpp"

namespace quobe::tracker {

// The new version starts with this argument, followed by the id of the process it replaces, ahead
// of the running program's own: it waits for that process to let go of the single-instance lock
// instead of handing its arguments over to a copy that is ending, and gives its start sign to it.
inline constexpr std::string_view replacing_argument = "--replacing=";

// Takes the first replacing argument out of a program's arguments: the process id it names, when
// it names one.
std::optional<long> take_replaced_copy(std::vector<std::string>& arguments);

// A copy that took a new version back runs its own version again with this argument and the text
// that says why; the update card shows it. Never passed on to a later version.
inline constexpr std::string_view update_failed_argument = "--update-failed=";

// Takes the first such argument out of a program's arguments: its text, when it has one.
std::optional<std::string> take_update_failure(std::vector<std::string>& arguments);

// Where the copy with the id `replaced` hears the start sign of the version that replaces it: a
// local socket beside the single-instance socket `<folder>/<key>`.
std::filesystem::path start_sign_path(const std::filesystem::path& folder, std::string_view key, long replaced);

// The old copy's end of the start sign: a local socket that the new copy's process connects to
// once it runs. Who sent a sign is told by the socket's peer credentials, never by the message.
class StartSignChannel {
 public:
  // Listens at `path`; a file left there by a copy that had the same id is replaced.
  static tl::expected<StartSignChannel, std::string> listen(const std::filesystem::path& path);

  // Whether `process` has given its sign, by now. Takes the signs that wait without waiting for
  // one; a connection that sends anything else, or nothing within a moment, is dropped.
  bool heard_from(long process);

 private:
  explicit StartSignChannel(platform::LocalServer server) : server_(std::move(server)) {}

  platform::LocalServer server_;
  std::vector<long> heard_;
};

// The new copy's sign, sent to the channel at `path`. False when nothing takes it (the copy that
// started this one has ended, or was never there).
bool send_start_sign(const std::filesystem::path& path);

// The new copy's side, in a copy that an update started (and in no other: a normal start never
// touches `current`).
struct TakeOver {
  // This copy's install tree and version folder; an error when it lies in none.
  tl::expected<InstallPlace, std::string> place;
  // This copy's version as the player knows it, for the log.
  std::string version;
  std::shared_ptr<platform::Clock> clock;
  // From the end of this copy's whole start.
  std::chrono::milliseconds settle{};
  // Tells the copy it replaces that this one runs (send_start_sign to its channel).
  std::function<void()> give_sign;
  std::function<void(std::string_view line)> log;
};

// Started once this copy has done its whole start: waits the settle time, switches `current` to
// this copy's version folder, and then gives the sign. A switch that fails is said in the log and
// changes nothing else: this copy runs on and gives its sign, and the next start runs the version
// `current` still leads to. The file work runs on the blocking pool.
asio::awaitable<void> settle_and_take_over(TakeOver take_over);

// How the wait for a new version ended.
struct SwitchOutcome {
  enum class Kind {
    runs,        // it said that it runs: the copy that waited ends
    ended,       // it ended with status 0 before it had fully started: taken back, noted nowhere
    stopped,     // the copy that waited was asked to end: it ends and leaves all as it is
    taken_back,  // it didn't start: taken back and noted
  };
  Kind kind = Kind::runs;
  // taken_back: why, for the update card after "The update couldn't be installed: ".
  std::string failure;

  friend bool operator==(const SwitchOutcome&, const SwitchOutcome&) = default;
};

// The command that the copy that waited runs next, from its own program and arguments (without
// the replacing argument): none when it ends; its own version again after a taken-back or ended
// new version, with the update card's news only for one that didn't start.
std::optional<std::vector<std::string>> run_again_command(const SwitchOutcome& outcome, const std::string& program,
                                                          const std::vector<std::string>& arguments);

// A new version that an install has started and that has not said yet that it runs. The copy that
// started it hands it over (FeedSettings::hand_over), stops its work, lets go of the data folder and
// the single-instance lock, and then watches it here.
class PendingSwitch {
 public:
  struct Setup {
    InstallPlace place;           // the running version's tree
    std::string version;          // the new version
    std::string running_version;  // the version of this copy, as the player knows it
    InstalledVersion installed;
    platform::Process program;
    // The program's exit status once it has ended, set by whoever collects it.
    std::shared_ptr<Guarded<std::optional<int>>> ended;
    std::shared_ptr<platform::Clock> clock;
    // From the start of the watch: the new copy can't take over before this copy has let go, which
    // may take a while (an upload that ends first).
    std::chrono::milliseconds time_limit{};
    std::function<void(std::string_view line)> log;
  };

  explicit PendingSwitch(Setup setup) : setup_(std::move(setup)) {}

  long process() const { return setup_.program.id(); }
  const std::string& version() const { return setup_.version; }

  // Blocks the calling thread (never a task) until the new version's process has ended, has given
  // its sign (`started`, asked every 50 ms and right before the time limit is taken to have passed),
  // has let the time limit pass, or `asked_to_end` is set (looked at as often). A copy that ended
  // counts as ended whatever it said before.
  // - It runs: the versions that a roll-back does not need go (runs).
  // - This copy was asked to end: nothing changes (stopped).
  // - It ended with status 0: `current` goes back to the running version, the log says so (ended).
  // - Otherwise it is ended, `current` goes back to the running version, and the new one is noted
  //   in did-not-start and in the log (taken_back, with why).
  SwitchOutcome watch(const std::function<bool(long process)>& started, const std::atomic<bool>* asked_to_end = nullptr);

 private:
  Setup setup_;
};

}  // namespace quobe::tracker
