#include "quobe/tracker/pairing.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quobe/config/config.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/platform/host.hpp"
#include "quobe/platform/open.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {

namespace {

constexpr std::string_view start_path = "/api/v1/tracker/pair/start";
constexpr std::string_view poll_path = "/api/v1/tracker/pair/poll";
constexpr std::string_view default_device_name = "My PC";
constexpr std::string_view expired_text = "The link code expired. Try again.";

// Seconds from the server as a duration, held at the largest one instead of overflowing.
platform::Duration held_seconds(std::uint64_t seconds) {
  constexpr auto per_second =
      std::chrono::duration_cast<platform::Duration>(std::chrono::seconds(1)).count();
  constexpr auto max_seconds =
      static_cast<std::uint64_t>(platform::Duration::max().count() / per_second);
  if (seconds > max_seconds) return platform::Duration::max();
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

platform::Duration poll_period(std::uint64_t interval) {
  const auto seconds = std::clamp<std::uint64_t>(
      interval, static_cast<std::uint64_t>(min_poll_period.count()),
      static_cast<std::uint64_t>(max_poll_period.count()));
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds));
}

// POST of a pairing body without a login, its 2xx reply read strictly as T.
template <class T>
asio::awaitable<ApiResult<T>> pairing_request(ApiTarget api, std::string_view path,
                                              nlohmann::json body) {
  // Locals moved in, never temporaries beside the co_await (see runtime.hpp).
  std::string path_text(path);
  std::optional<std::string> no_token;
  ApiResult<ApiReply> reply =
      co_await post_json(std::move(api), std::move(path_text), std::move(no_token), std::move(body));
  if (!reply) co_return tl::unexpected(std::move(reply.error()));
  co_return read_reply<T>(*reply);
}

bool is_current(Tracker& tracker, std::uint64_t generation) {
  return tracker.state.with([&](TrackerState& s) { return s.pairing_generation == generation; });
}

void expire(Tracker& tracker, std::uint64_t generation) {
  {
    auto state = tracker.state.lock();
    if (state->pairing_generation != generation) return;
    state->pairing.reset();
    state->last_error = std::string(expired_text);
  }
  tracker.log().write("Linking stopped: the code expired or was refused");
  notify_status(tracker);
}

void approve(const std::shared_ptr<Tracker>& tracker, std::uint64_t generation, Auth login) {
  // The approval brings a login the request could not send, so its reply kept it: the driver's
  // name beside it is shown, and must not repeat it.
  login.driver_name = hide_login(std::move(login.driver_name), login.token);
  {
    auto state = tracker->state.lock();
    // The player cancelled, or started again, while this answer was on its way: the login it
    // carries belongs to an attempt that no longer exists.
    if (state->pairing_generation != generation) return;
    const StoreResult saved = save_auth(tracker->folder(), login);
    if (saved) {
      tracker->log().write("Linked to an account");
    } else {
      const std::string why = saved.error().message();
      tracker->log().write(
          fmt::format("Linked to an account, but the login couldn't be saved: {}", why));
      state->last_error = fmt::format("Linked, but couldn't save the login: {}", why);
    }
    state->auth = std::move(login);
    state->pairing.reset();
  }
  notify_status(*tracker);
  // Jobs that waited for a login go out now.
  tracker->spawn_upload_run();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

bool read_json(json::Reader& r, PairStart& v) {
  return json::read_object(r, "struct PairStart", json::required("device_code", v.device_code),
                           json::required("user_code", v.user_code),
                           json::required("verification_url", v.verification_url),
                           json::required("expires_in", v.expires_in),
                           json::required("interval", v.interval));
}

bool read_json(json::Reader& r, PairPoll& v) {
  json::ObjectReader obj(r, "internally tagged enum PairPoll");
  std::optional<std::string> status;
  json::RawValue token;
  json::RawValue driver_name;
  int token_count = 0;
  int driver_name_count = 0;
  while (auto key = obj.next()) {
    if (*key == "status") {
      obj.read(status.emplace());
    } else if (*key == "token") {
      // Kept until the status is known: a pending answer may carry anything under these keys.
      token = obj.any_value().capture();
      ++token_count;
    } else if (*key == "driver_name") {
      driver_name = obj.any_value().capture();
      ++driver_name_count;
    }
  }
  if (!r.ok()) return false;
  if (!status) return obj.missing("status");
  if (*status == "pending") {
    v = PairPoll{PairPoll::Answer::pending, {}};
    return true;
  }
  if (*status == "expired") {
    v = PairPoll{PairPoll::Answer::expired, {}};
    return true;
  }
  if (*status != "approved") {
    r.fail(fmt::format("unknown variant `{}`, expected one of `pending`, `expired`, `approved`",
                       *status));
    return false;
  }
  // The login itself: both keys exactly once, both strings.
  const auto read_login_field = [&r](const json::RawValue& raw, int count, std::string_view name,
                                     std::string& out) {
    if (!r.ok()) return;
    if (count == 0) return r.fail(fmt::format("missing field `{}`", name));
    if (count > 1) return r.fail(fmt::format("duplicate field `{}`", name));
    json::Reader field(raw);
    if (!field.read(out)) r.fail_with(field.error());
  };
  Auth login;
  read_login_field(token, token_count, "token", login.token);
  read_login_field(driver_name, driver_name_count, "driver_name", login.driver_name);
  if (!r.ok()) return false;
  v = PairPoll{PairPoll::Answer::approved, std::move(login)};
  return true;
}

// ---------------------------------------------------------------------------------------------
// The desktop

PairingDesktop system_pairing_desktop(std::weak_ptr<Tracker> tracker) {
  return PairingDesktop{
      .env = platform::process_environment(),
      .host_name = platform::host_name,
      // Not opening the page is no failure of the link: the address is shown instead.
      .open_address =
          [tracker = std::move(tracker)](const std::string& address) {
            platform::open_with_default_handler(address, link_page_outcome(tracker, address));
          },
  };
}

std::string device_name(const platform::EnvLookup& env,
                        const std::function<std::optional<std::string>()>& host_name) {
  std::optional<std::string> name;
  for (std::string_view variable : {"COMPUTERNAME", "HOSTNAME"}) {
    if (!env) break;
    name = env(variable);
    if (name && json::valid_utf8(*name)) break;
    name.reset();
  }
  if (!name && host_name) {
    name = host_name();
    if (name && !json::valid_utf8(*name)) name.reset();
  }
  if (!name || json::only_unicode_white_space(*name)) return std::string(default_device_name);
  return std::move(*name);
}

// ---------------------------------------------------------------------------------------------
// The attempt

asio::awaitable<tl::expected<PairingInfo, std::string>> start_link(std::shared_ptr<Tracker> tracker,
                                                                   PairingDesktop desktop) {
  nlohmann::json body = nlohmann::json::object();
  body["device_name"] = device_name(desktop.env, desktop.host_name);
  body["app_version"] = std::string(config::identity().version);
  ApiTarget api = tracker->api;
  ApiResult<PairStart> start =
      co_await pairing_request<PairStart>(std::move(api), start_path, std::move(body));
  if (!start) co_return tl::unexpected(start.error().text());

  PairingInfo info{start->user_code, start->verification_url};
  std::uint64_t generation = 0;
  {
    auto state = tracker->state.lock();
    generation = ++state->pairing_generation;
    state->pairing = info;
    state->last_error.reset();
  }
  tracker->log().write("Linking started: waiting for approval in the browser");
  notify_status(*tracker);

  spawn(tracker->executor(), poll_pairing(tracker, std::move(start->device_code), generation,
                                          start->interval, start->expires_in));

  // The address comes from the server and goes to another program: only a plain https page (or
  // one on this machine) is opened, and never through a shell.
  if (desktop.open_address && secure_web_address(info.verification_url)) {
    desktop.open_address(info.verification_url);
  }
  co_return info;
}

void link_page_not_opened(Tracker& tracker, const std::string& address) {
  {
    auto state = tracker.state.lock();
    auto& pairing = state->pairing;
    if (!pairing || pairing->verification_url != address || pairing->open_failed) return;
    pairing->open_failed = true;
  }
  notify_status(tracker);
}

platform::Opened link_page_outcome(std::weak_ptr<Tracker> tracker, std::string address) {
  return [tracker = std::move(tracker), address = std::move(address)](platform::OpenOutcome opened) {
    if (auto alive = tracker.lock(); alive && !opened) link_page_not_opened(*alive, address);
  };
}

void cancel_link(Tracker& tracker) {
  {
    auto state = tracker.state.lock();
    ++state->pairing_generation;
    const bool was_linking = state->pairing.has_value();
    state->pairing.reset();
    if (was_linking) tracker.log().write("Linking cancelled");
  }
  notify_status(tracker);
}

asio::awaitable<void> poll_pairing(std::shared_ptr<Tracker> tracker, std::string device_code,
                                   std::uint64_t generation, std::uint64_t interval,
                                   std::uint64_t expires_in) {
  platform::Clock& clock = tracker->clock();
  const platform::MonoTime deadline =
      platform::saturating_add(clock.now(), held_seconds(expires_in));
  const platform::Duration period = poll_period(interval);
  for (;;) {
    if (clock.now() >= deadline) {
      expire(*tracker, generation);
      co_return;
    }
    co_await sleep_for(clock, period);
    if (!is_current(*tracker, generation)) co_return;

    nlohmann::json body = {{"device_code", device_code}};
    ApiTarget api = tracker->api;
    ApiResult<PairPoll> answer =
        co_await pairing_request<PairPoll>(std::move(api), poll_path, std::move(body));
    if (!answer) {
      // No reply, a server error or an answer that can't be read: ask again at the next poll.
      if (answer.error().transient()) continue;
      // 401 and the other 4xx: the service refused the code.
      expire(*tracker, generation);
      co_return;
    }
    switch (answer->answer) {
      case PairPoll::Answer::pending:
        continue;
      case PairPoll::Answer::expired:
        expire(*tracker, generation);
        co_return;
      case PairPoll::Answer::approved:
        approve(tracker, generation, std::move(answer->login));
        co_return;
    }
  }
}

}  // namespace quobe::tracker
