// The account refresh, the reachability flag, and both ways of losing the login.

#include "quobe/tracker/account.hpp"

#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

namespace {

constexpr std::string_view me_path = "/api/v1/tracker/me";
constexpr std::string_view unlinked_error = "This tracker was unlinked. Link your account again.";
// How many times one refresh asks, when each 401 answered a login that was replaced meanwhile.
constexpr int me_attempts_for_new_logins = 3;

// The value at reply.k1.k2..., when every step is an object that has the key.
const nlohmann::json* find_path(const nlohmann::json& reply,
                                std::initializer_list<std::string_view> keys) {
  const nlohmann::json* at = &reply;
  for (const std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    const auto it = at->find(std::string(key));
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

const std::string* string_at(const nlohmann::json& reply, std::string_view a, std::string_view b) {
  const nlohmann::json* v = find_path(reply, {a, b});
  return v != nullptr && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> kept_if(const std::string* text, bool keep) {
  if (text == nullptr || !keep) return std::nullopt;
  return *text;
}

// Step 5 of a refresh: the profile and the driver's name, under `state`. True when the name
// changed.
bool apply_account(Tracker& tracker, const nlohmann::json& reply, const std::string& sent_token) {
  auto state = tracker.state.lock();
  state->profile = profile_from_reply(reply);
  const std::string* name = string_at(reply, "driver", "name");
  // A refresh sent with an older login must not rename a newer one.
  if (name == nullptr || !state->auth || state->auth->token != sent_token ||
      state->auth->driver_name == *name) {
    return false;
  }
  state->auth->driver_name = *name;
  // A failed write keeps the old name on disk until a later write; the new one is used meanwhile.
  (void)save_auth(tracker.folder(), state->auth);
  return true;
}

// Step 6 of a refresh: the site says whether the driver is a tester. True when it changed.
bool apply_tester(Tracker& tracker, bool tester) {
  const Prefs before = load_prefs(tracker.folder());
  // The state counts too: after a failed save, prefs.json still holds the old value while the
  // state follows the site, and a later reply that agrees with the file must set the state back.
  const bool state_agrees = tracker.state.with([tester](TrackerState& s) { return s.tester == tester; });
  if (before.tester == tester && state_agrees) return false;
  std::optional<bool> testing_copy = before.testing_copy;
  if (before.tester != tester) {
    auto saved = update_prefs(tracker.folder(), [tester](Prefs& p) { p.tester = tester; });
    if (saved) {
      testing_copy = saved->testing_copy;
    } else {
      tracker.log().write(fmt::format("Couldn't save the settings: {}", saved.error().message()));
    }
  }
  tracker.state.with([&](TrackerState& s) {
    s.tester = tester;
    s.testing_copy = tester && testing_copy.value_or(true);
  });
  tracker.log().write(tester ? "The site says this driver is a tester: the testing site can get a copy of each job"
                             : "No longer a tester: nothing more goes to the testing site");
  if (!tester) tracker.clear_testing_copies();
  return true;
}

}  // namespace

Profile profile_from_reply(const nlohmann::json& reply) {
  Profile profile;
  profile.driver_id = kept_if(string_at(reply, "driver", "id"), true);
  const std::string* client_id = string_at(reply, "site", "discordClientId");
  profile.discord_client_id = kept_if(client_id, client_id != nullptr && !client_id->empty());
  const std::string* logo = string_at(reply, "site", "presenceLogoUrl");
  profile.presence_logo_url = kept_if(logo, logo != nullptr && logo->starts_with("https://"));
  const std::string* company = string_at(reply, "company", "name");
  const std::string* slug = string_at(reply, "company", "slug");
  if (company != nullptr && slug != nullptr && !slug->empty()) profile.company = Company{*company, *slug};
  const std::string* unit = string_at(reply, "driver", "unit");
  profile.miles = unit != nullptr && *unit == "mi";
  return profile;
}

void set_reachable(Tracker& tracker, bool reachable) {
  const bool changed = tracker.state.with([reachable](TrackerState& s) {
    const bool was = s.unreachable;
    s.unreachable = !reachable;
    return was != s.unreachable;
  });
  if (changed) notify_status(tracker);
}

bool handle_unlinked(Tracker& tracker, std::string_view sent_token) {
  {
    auto state = tracker.state.lock();
    if (state->auth && state->auth->token != sent_token) return false;
    if (state->auth) {
      state->auth.reset();
      tracker.log().write(fmt::format(
          "The website no longer accepts this tracker's login: unlinked. {} kept on this PC.",
          job_count(state->queue.size())));
    }
    state->last_error = std::string(unlinked_error);
    // Under the lock: a login approved right after this cannot have its new file deleted here.
    (void)save_auth(tracker.folder(), std::nullopt);
  }
  notify_status(tracker);
  return true;
}

nlohmann::json unlink_command(Tracker& tracker) {
  {
    auto state = tracker.state.lock();
    if (state->auth) {
      state->auth.reset();
      tracker.log().write(
          fmt::format("Unlinked from Settings. {} kept on this PC.", job_count(state->queue.size())));
    }
    state->last_result.reset();
    state->last_job_id.reset();
    state->last_flag.reset();
    state->last_rank_up.reset();
    state->last_achievements.clear();
    state->unreachable = false;
    (void)save_auth(tracker.folder(), std::nullopt);
  }
  notify_status(tracker);
  return nullptr;
}

std::optional<std::string> login_token(Tracker& tracker) {
  return tracker.state.with(
      [](TrackerState& s) { return s.auth ? std::optional<std::string>(s.auth->token) : std::nullopt; });
}

asio::awaitable<MeRefresh> refresh_me(std::shared_ptr<Tracker> tracker) {
  std::string sent_token;
  ApiResult<nlohmann::json> account = tl::unexpected(ApiError::unlinked());
  // A 401 that answered a login replaced while the request was on its way says nothing about the
  // new login: the question is asked again with it, so that the answer is about the login that is
  // current (a new login needs the player's approval, so a few tries are plenty).
  for (int attempt = 0; attempt < me_attempts_for_new_logins; ++attempt) {
    std::optional<std::string> token = login_token(*tracker);
    if (!token) co_return std::optional<nlohmann::json>();
    sent_token = *token;

    ApiTarget target = tracker->api;
    ApiRequest request{HttpMethod::get, std::string(me_path), std::move(token), std::nullopt};
    ApiResult<ApiReply> reply = co_await send_request(std::move(target), std::move(request));
    account = reply ? read_reply<nlohmann::json>(*reply)
                    : ApiResult<nlohmann::json>(tl::unexpect, reply.error());
    if (account || account.error().kind != ApiError::Kind::unlinked) break;
    if (handle_unlinked(*tracker, sent_token)) co_return std::optional<nlohmann::json>();
  }
  if (!account) {
    const ApiError& error = account.error();
    if (error.kind == ApiError::Kind::unlinked) co_return std::optional<nlohmann::json>();
    if (error.transient()) set_reachable(*tracker, false);
    co_return tl::unexpected(error.text());
  }
  set_reachable(*tracker, true);

  bool changed = apply_account(*tracker, *account, sent_token);
  const nlohmann::json* tester = find_path(*account, {"tester"});
  if (tester != nullptr && tester->is_boolean()) {
    changed = apply_tester(*tracker, tester->get<bool>()) || changed;
  }
  if (changed) notify_status(*tracker);
  co_return std::optional<nlohmann::json>(std::move(*account));
}

asio::awaitable<tl::expected<nlohmann::json, std::string>> get_summary(
    std::shared_ptr<Tracker> tracker) {
  MeRefresh refreshed = co_await refresh_me(std::move(tracker));
  if (!refreshed) co_return tl::unexpected(std::move(refreshed.error()));
  if (!*refreshed) co_return nlohmann::json(nullptr);
  co_return std::move(**refreshed);
}

}  // namespace quobe::tracker
