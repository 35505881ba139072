#include "quobe/tracker/version_switch.hpp"

#include <algorithm>
#include <charconv>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {

namespace {

// How often the old copy looks for the new copy's word while it waits for it.
constexpr auto start_poll = std::chrono::milliseconds(50);
// What the new copy sends. Short: it fits any socket buffer, so that it waits there for an old copy
// that is held still.
constexpr std::string_view sign_text = "started\n";
// How long a connection to the channel may take to send it.
constexpr auto sign_read_time = std::chrono::milliseconds(200);
// Connections looked at in one go: a process that floods the channel cannot hold the watch.
constexpr int signs_per_look = 16;
// How long an ended copy's exit may take to be collected. Until it is, its process id stays taken
// and its single-instance lock looks held.
constexpr auto collect_time = std::chrono::seconds(10);

// The process id a replacing argument names.
std::optional<long> replaced_process(std::string_view argument) {
  if (!argument.starts_with(replacing_argument)) return std::nullopt;
  const std::string_view digits = argument.substr(replacing_argument.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// The first argument that begins with `prefix`, taken out: what follows the prefix.
std::optional<std::string> take_argument(std::vector<std::string>& arguments, std::string_view prefix) {
  const auto found =
      std::find_if(arguments.begin(), arguments.end(), [prefix](const std::string& a) { return a.starts_with(prefix); });
  if (found == arguments.end()) return std::nullopt;
  std::string value = found->substr(prefix.size());
  arguments.erase(found);
  return value;
}

}  // namespace

std::optional<long> take_replaced_copy(std::vector<std::string>& arguments) {
  const std::optional<std::string> value = take_argument(arguments, replacing_argument);
  if (!value) return std::nullopt;
  return replaced_process(std::string(replacing_argument) + *value);
}

std::optional<std::string> take_update_failure(std::vector<std::string>& arguments) {
  std::optional<std::string> text = take_argument(arguments, update_failed_argument);
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::filesystem::path start_sign_path(const std::filesystem::path& folder, std::string_view key, long replaced) {
  return folder / fmt::format("{}.update-{}", key, replaced);
}

tl::expected<StartSignChannel, std::string> StartSignChannel::listen(const std::filesystem::path& path) {
  auto server = platform::LocalServer::listen(path);
  if (!server) return tl::unexpected(std::move(server.error()));
  return StartSignChannel(std::move(*server));
}

bool StartSignChannel::heard_from(long process) {
  for (int looked = 0; looked < signs_per_look; ++looked) {
    std::optional<platform::LocalSocket> socket = server_.accept();
    if (!socket) break;
    const auto sign = socket->read_exact(sign_text.size(), sign_read_time);
    if (sign && *sign == sign_text) heard_.push_back(socket->peer_process());
  }
  return std::find(heard_.begin(), heard_.end(), process) != heard_.end();
}

bool send_start_sign(const std::filesystem::path& path) {
  auto socket = platform::connect_local_socket(path, std::chrono::seconds(1));
  return socket && socket->write_all(sign_text, std::chrono::seconds(1));
}

asio::awaitable<void> settle_and_take_over(TakeOver take_over) {
  co_await platform::sleep_for(*take_over.clock, take_over.settle);
  auto job = [take_over = std::move(take_over)] {
    // Only a version that has run this long becomes the one that starts at login.
    tl::expected<void, std::string> switched = take_over.place.and_then(
        [](const InstallPlace& place) { return switch_current(place.root, place.version); });
    if (!switched && take_over.log) {
      // The player has a tracker now; the next start runs the version that `current` still names.
      const std::optional<std::string> before =
          take_over.place ? current_version(take_over.place->root).value_or(std::nullopt) : std::nullopt;
      take_over.log(fmt::format(
          "Quobe {} runs, but couldn't make itself the version that starts ({}); the next start runs {}, which may "
          "offer this update again",
          take_over.version, switched.error(), before ? "version " + *before : "the version before it"));
    }
    if (take_over.give_sign) take_over.give_sign();
  };
  co_await run_blocking(std::move(job));
}

std::optional<std::vector<std::string>> run_again_command(const SwitchOutcome& outcome, const std::string& program,
                                                          const std::vector<std::string>& arguments) {
  using Kind = SwitchOutcome::Kind;
  if (outcome.kind == Kind::runs || outcome.kind == Kind::stopped) return std::nullopt;
  std::vector<std::string> command{program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (outcome.kind == Kind::taken_back) command.push_back(std::string(update_failed_argument) + outcome.failure);
  return command;
}

SwitchOutcome PendingSwitch::watch(const std::function<bool(long process)>& started,
                                   const std::atomic<bool>* asked_to_end) {
  using Kind = SwitchOutcome::Kind;
  platform::Clock& clock = *setup_.clock;
  // From here, not from the new copy's start: it could not begin before this copy had let go.
  const platform::MonoTime deadline = platform::saturating_add(clock.now(), setup_.time_limit);
  const long id = setup_.program.id();
  auto ended = [this] { return setup_.ended->with([](const std::optional<int>& s) { return s; }); };
  auto heard = [&] { return started && started(id); };
  auto asked = [asked_to_end] { return asked_to_end != nullptr && asked_to_end->load(); };

  // An ended copy comes first: whatever it said before, no tracker runs now.
  std::optional<std::string> why;
  bool deliberate = false;
  for (;;) {
    if (const std::optional<int> status = ended()) {
      deliberate = platform::exited_with_success(*status);
      why = fmt::format("it {}", platform::exit_text(*status));
      break;
    }
    if (heard()) break;
    // A logout is not held up, nor followed by a restart: a new copy that still runs finishes its
    // start on its own, and a start at login finds `current` where this copy left it.
    if (asked()) return {Kind::stopped, {}};
    const platform::MonoTime now = clock.now();
    if (now >= deadline) {
      why = fmt::format("it gave no sign of running within {} s",
                        std::chrono::ceil<std::chrono::seconds>(setup_.time_limit).count());
      break;
    }
    clock.block_until(std::min(deadline, now + start_poll));
  }
  const InstallPlace& place = setup_.place;
  const std::string& version = setup_.version;
  if (!why) {
    // What a roll-back needs stays: the new version, the one before it and the one that ran.
    const std::vector<std::string> kept{version, setup_.installed.previous.value_or(version), place.version};
    remove_other_versions(place.root, kept);
    return {Kind::runs, {}};
  }

  // Ended, so that a new copy that was only slow never works beside this one once it runs again;
  // and collected, so that its id and its locks are free.
  setup_.program.kill();
  const auto give_up = std::chrono::steady_clock::now() + collect_time;
  while (!ended() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const tl::expected<void, std::string> rolled_back = roll_back(place.root, setup_.installed, place.version);
  // Still leading to the new version, `current` starts it at the next start, whatever it did here.
  const std::string stays =
      rolled_back ? fmt::format("so Quobe stays on {}", setup_.running_version)
                  : fmt::format("and Quobe couldn't switch back to {} ({}), so current still leads to {}, which the "
                                "next start runs",
                                setup_.running_version, rolled_back.error(), version);
  if (deliberate) {
    // Asked to end (a logout, the player's Quit), or a later launch took the lock before it: the
    // version may well run, so it is neither noted nor news for the update card.
    if (setup_.log) setup_.log(fmt::format("Version {} ended before it had fully started, {}", version, stays));
    return {Kind::ended, {}};
  }
  (void)note_did_not_start(place.root, version);
  const auto told = [&](std::string_view first_word) {
    return fmt::format("{} {} didn't start ({}), {}{} won't offer {} again", first_word, version, *why, stays,
                       rolled_back ? " and" : "; Quobe", version);
  };
  if (setup_.log) setup_.log(told("Version"));
  return {Kind::taken_back, told("version")};
}

}  // namespace quobe::tracker
