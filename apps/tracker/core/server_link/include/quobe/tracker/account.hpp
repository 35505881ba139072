#pragma once
// Keeping the link to the player's account: the account refresh (GET /me), the reachability flag,
// the reaction to a 401 and the player's own unlinking.
//
//   MeRefresh refreshed = co_await refresh_me(tracker);   // the schedule, and get_summary
//   if (!verdict && verdict.error().kind == ApiError::Kind::unlinked)
//     handle_unlinked(*tracker, token_that_was_sent);
//
// A 401 withdraws the login only when it answered the login that is current: a late answer to a
// request made with an older token leaves a login approved since in place. auth.json is written
// and deleted while `state` is held, as the approval of a link attempt writes it, so a deletion
// can never remove a newer login's file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/job_files.hpp"  // job_count
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// The account reply; nothing when not linked or when the login was just withdrawn by a 401; or
// the error's display text.
using MeRefresh = tl::expected<std::optional<nlohmann::json>, std::string>;

// The current login's token, taken under `state`; nothing while not linked. A request sends this
// copy, and its answer is judged against it (handle_unlinked).
std::optional<std::string> login_token(Tracker& tracker);

// GET /api/v1/tracker/me with the login. Keeps the profile, follows a new driver name (auth.json
// rewritten), copies the tester flag into prefs.json and the state, sets the reachability, and
// pushes the status when any of these changed. Makes no request while not linked. A 401 to a
// login that was replaced while the request was on its way is asked again with the new login.
asio::awaitable<MeRefresh> refresh_me(std::shared_ptr<Tracker> tracker);

// What the tracker keeps of an account reply. Any JSON value is accepted: what is missing or of
// another type gives none (miles: false).
Profile profile_from_reply(const nlohmann::json& reply);

// Sets unreachable to !reachable; pushes the status only when the flag changed.
void set_reachable(Tracker& tracker, bool reachable);

// After a 401 to a request sent with sent_token. When that is the current login, or there is no
// login any more: drops the login (logging it when there was one), deletes auth.json, sets
// last_error and pushes the status; returns true. When a newer login has come meanwhile, changes
// nothing and returns false.
bool handle_unlinked(Tracker& tracker, std::string_view sent_token);

// The command unlink: drops the login, clears the last upload's verdicts and unreachable, deletes
// auth.json and pushes the status. Answers null; never fails.
nlohmann::json unlink_command(Tracker& tracker);

// The command get_summary: the account reply exactly as parsed, null when not linked (or a 401
// just withdrew the login), or the refresh's error text.
asio::awaitable<tl::expected<nlohmann::json, std::string>> get_summary(
    std::shared_ptr<Tracker> tracker);


}  // namespace quobe::tracker
