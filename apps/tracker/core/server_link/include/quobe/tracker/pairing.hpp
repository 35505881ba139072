#pragma once
// Linking the tracker to a player's account by device code: start_link asks the web service for a
// code pair, shows the user code in the status and opens the verification page in the browser; a
// poll task then asks at the service's interval whether the player approved it, and on approval
// keeps the login (auth.json) and starts an upload run. cancel_link ends the attempt.
//
//   // the command start_link
//   auto info = co_await start_link(tracker, system_pairing_desktop(tracker));
//   if (!info) answer_error(info.error());             // the ApiError's display text
//   else answer(serialize_pairing(*info));
//   // the command cancel_link
//   cancel_link(*tracker);                             // answers null
//
// Each attempt has its generation number (TrackerState::pairing_generation, raised by every
// successful start and every cancel). A poll task whose number is no longer current ends without
// touching anything, and an approval counts only while its attempt is still the current one, so a
// cancelled or superseded attempt can never link the account.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/platform/open.hpp"
#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// ---------------------------------------------------------------------------------------------
// Records

// The 2xx reply of POST /api/v1/tracker/pair/start. Every key is required; the two numbers are
// whole and not negative.
struct PairStart {
  std::string device_code;  // a secret: sent back on every poll, never shown or logged
  std::string user_code;
  std::string verification_url;
  std::uint64_t expires_in = 0;  // seconds
  std::uint64_t interval = 0;    // seconds between polls
  friend bool operator==(const PairStart&, const PairStart&) = default;
};

// The 2xx reply of POST /api/v1/tracker/pair/poll: its "status" (anywhere among the keys) says
// which answer it is; "approved" carries the login in token and driver_name.
struct PairPoll {
  enum class Answer { pending, expired, approved };
  Answer answer = Answer::pending;
  Auth login;  // approved only
  friend bool operator==(const PairPoll&, const PairPoll&) = default;
};

bool read_json(json::Reader& r, PairStart& v);
// The status word is compared exactly ("Approved" is none of the three); other keys are skipped,
// token and driver_name too unless the answer is "approved", which needs both as strings.
bool read_json(json::Reader& r, PairPoll& v);

// ---------------------------------------------------------------------------------------------
// What start_link needs of the desktop

struct PairingDesktop {
  // COMPUTERNAME and HOSTNAME.
  platform::EnvLookup env;
  // The machine's host name, asked only when neither variable is set.
  std::function<std::optional<std::string>()> host_name;
  // Hands an address to the browser without waiting. Only addresses that pass
  // secure_web_address reach it; when no browser takes one, the desktop says so with
  // link_page_not_opened.
  std::function<void(const std::string&)> open_address;
};

// The process environment, gethostname and xdg-open, which tells `tracker` when no browser took
// the page.
PairingDesktop system_pairing_desktop(std::weak_ptr<Tracker> tracker);

// The name the web service shows for this device: the first of COMPUTERNAME, HOSTNAME and the
// host name that is given and valid UTF-8, sent as it stands (not trimmed); "My PC" when none is
// given or the one taken is empty or only white space (a blank COMPUTERNAME does not fall through
// to HOSTNAME).
std::string device_name(const platform::EnvLookup& env,
                        const std::function<std::optional<std::string>()>& host_name);

// ---------------------------------------------------------------------------------------------
// The attempt

// Bounds on the server's interval: polls go out at least one second and at most an hour apart.
inline constexpr std::chrono::seconds min_poll_period{1};
inline constexpr std::chrono::seconds max_poll_period{3600};

// The command start_link: asks for a code pair and starts a new attempt, which supersedes any
// running one; the PairingInfo, or the ApiError's display text, in which case nothing changed.
// Call it with no lock held.
asio::awaitable<tl::expected<PairingInfo, std::string>> start_link(std::shared_ptr<Tracker> tracker,
                                                                   PairingDesktop desktop);

// No browser took `address`: when it is the verification page of the running attempt, the
// pairing says so (open_failed), so the pages show the address to type on any device, and the
// status is pushed. Call it with no lock held, from any thread.
void link_page_not_opened(Tracker& tracker, const std::string& address);
// What an opener of `address` reports to: link_page_not_opened when no browser took it (while the
// tracker is there).
platform::Opened link_page_outcome(std::weak_ptr<Tracker> tracker, std::string address);

// The command cancel_link: ends the running attempt (if any) and pushes the status. Never fails.
// Call it with no lock held.
void cancel_link(Tracker& tracker);

// The poll task of the attempt with number `generation`, spawned by start_link. The deadline is
// the start plus expires_in (held at the clock's end, so a huge value never wraps: the attempt
// then ends only by an answer, a cancel or a newer attempt); the period is interval, within the
// bounds above.
asio::awaitable<void> poll_pairing(std::shared_ptr<Tracker> tracker, std::string device_code,
                                   std::uint64_t generation, std::uint64_t interval,
                                   std::uint64_t expires_in);

}  // namespace quobe::tracker
