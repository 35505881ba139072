// The presence thread: its cycle, the connection to Discord and what it remembers between cycles.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/presence.hpp"
#include "quobe/tracker/turn_failures.hpp"

namespace quobe::tracker {
namespace {

std::int64_t unix_ms(platform::WallTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
  return std::max<std::int64_t>(ms.count(), 0);
}

// Within presence_retry_after of the last failure (or unable to tell: the clock reads earlier).
bool holding_off(const PresenceState& state, platform::MonoTime now) {
  return state.last_attempt &&
         (now < *state.last_attempt || now - *state.last_attempt < presence_retry_after);
}

// Discord answers most frames, and nothing here reads those answers: they are dropped before each
// write, so they cannot fill the socket until the client stops taking frames.
tl::expected<void, std::string> send_frame(platform::LocalSocket& socket, IpcOpcode opcode,
                                           std::string_view payload,
                                           std::chrono::milliseconds timeout) {
  socket.discard_pending();
  return socket.write_all(ipc_frame(opcode, payload), timeout);
}

}  // namespace

tl::expected<ReceivedFrame, std::string> read_ipc_frame(platform::LocalSocket& socket,
                                                        std::chrono::milliseconds timeout) {
  auto header_bytes = socket.read_exact(8, timeout);
  if (!header_bytes) return tl::unexpected(header_bytes.error());
  auto header = read_ipc_header(*header_bytes);
  if (!header) return tl::unexpected(header.error());
  auto payload = socket.read_exact(header->length, timeout);
  if (!payload) return tl::unexpected(payload.error());
  return ReceivedFrame{header->opcode, std::move(*payload)};
}

namespace {

// The handshake's answer is one frame whose payload is JSON; nothing more of it is looked at.
tl::expected<void, std::string> handshake(platform::LocalSocket& socket, std::string_view client_id,
                                          std::chrono::milliseconds timeout) {
  if (auto sent = send_frame(socket, IpcOpcode::handshake, handshake_payload(client_id), timeout);
      !sent) {
    return sent;
  }
  auto answer = read_ipc_frame(socket, timeout);
  if (!answer) return tl::unexpected(answer.error());
  const std::string& payload = answer->payload;
  if (!json::valid_utf8(payload) || !nlohmann::json::accept(payload)) {
    return tl::unexpected(std::string("the answer is no JSON"));
  }
  return {};
}

// The first socket that accepts a connection, once it has taken the handshake.
tl::expected<platform::LocalSocket, std::string> connect_discord(const PresenceContext& context,
                                                                 std::string_view client_id) {
  for (const auto& path : context.sockets) {
    auto socket = platform::connect_local_socket(path, context.io_timeout);
    if (!socket) continue;
    if (auto shaken = handshake(*socket, client_id, context.io_timeout); !shaken) {
      return tl::unexpected(shaken.error());
    }
    return std::move(*socket);
  }
  return tl::unexpected(std::string("no Discord client is listening"));
}

}  // namespace

PresenceProfile profile_snapshot(Tracker& tracker) {
  return tracker.state.with([](const TrackerState& state) { return state.profile; });
}

void publish_activity(PresenceState& state, const PresenceContext& context,
                      std::string_view client_id, const PresenceText& text, telemetry::Game game,
                      const PresenceProfile& profile) {
  const std::string base = api_base(context.env);
  std::vector<PresenceButton> buttons = presence_buttons(profile, base);
  if (state.last_sent && state.last_sent->text == text && state.last_sent->buttons == buttons) {
    return;
  }

  platform::Clock& clock = context.tracker->clock();
  // The start time belongs to the activity, so it is kept while Discord cannot be reached.
  if (state.start_key != text.key) {
    state.start_key = text.key;
    state.start_ms = unix_ms(clock.wall_now());
  }
  const Activity activity{text,    buttons, state.start_ms, game, profile.presence_logo_url,
                          base + "/icon-512.png"};

  if (state.connection && state.connection->client_id != client_id) {
    (void)send_frame(state.connection->socket, IpcOpcode::close, "{}", context.io_timeout);
    state.connection.reset();
  }
  if (!state.connection) {
    if (holding_off(state, clock.now())) return;
    auto socket = connect_discord(context, client_id);
    if (!socket) {
      state.last_attempt = clock.now();
      return;
    }
    state.connection = DiscordConnection{std::move(*socket), std::string(client_id)};
    state.last_attempt.reset();
  }

  auto written = send_frame(state.connection->socket, IpcOpcode::command,
                            set_activity_payload(activity, context.pid, context.nonce()),
                            context.io_timeout);
  if (written) {
    state.last_sent = SentActivity{text, std::move(buttons)};
    return;
  }
  state.connection.reset();
  state.last_sent.reset();
  state.last_attempt = clock.now();
}

void presence_cycle(PresenceState& state, const PresenceContext& context) {
  const Status status = status_snapshot(*context.tracker);
  const PresenceProfile profile = profile_snapshot(*context.tracker);
  const Prefs prefs = load_prefs(context.folder);

  const std::optional<PresenceText> text = presence_text(status, profile, prefs);
  if (text && profile.discord_client_id) {
    publish_activity(state, context, *profile.discord_client_id, *text, *status.game, profile);
    return;
  }
  if (state.last_sent && state.connection) {
    // A failed clear leaves the connection as it is: the next activity write will tell.
    (void)send_frame(state.connection->socket, IpcOpcode::command,
                     set_activity_payload(std::nullopt, context.pid, context.nonce()),
                     context.io_timeout);
  }
  state.last_sent.reset();
  state.start_key.reset();
}

void run_presence(PresenceState& state, const PresenceContext& context,
                  const std::function<bool()>& stop) {
  // The Discord status is not worth the tracker: a cycle that fails is dropped, the next one
  // starts afresh from the state.
  TurnFailures failures("The Discord status", [tracker = context.tracker](std::string_view line) {
    tracker->log().write(line);
  });
  for (;;) {
    block_for(context.tracker->clock(), presence_period);
    if (stop && stop()) return;
    guarded_call(failures, [&] { presence_cycle(state, context); });
  }
}

PresenceContext presence_context(std::filesystem::path folder, std::shared_ptr<Tracker> tracker,
                                 platform::EnvLookup env) {
  PresenceContext context;
  context.folder = std::move(folder);
  context.tracker = std::move(tracker);
  context.env = std::move(env);
  context.sockets = platform::discord_ipc_paths(context.env);
  context.pid = platform::current_process_id();
  return context;
}

void presence_loop(std::filesystem::path folder, std::shared_ptr<Tracker> tracker,
                   platform::EnvLookup env) {
  PresenceState state;
  run_presence(state, presence_context(std::move(folder), std::move(tracker), std::move(env)));
  std::terminate();  // unreachable: without a stop condition the loop never ends
}

tl::expected<void, std::string> start_presence_thread(std::filesystem::path folder,
                                                      std::shared_ptr<Tracker> tracker,
                                                      platform::EnvLookup env) {
  auto started = platform::start_detached_thread(
      "discord-presence",
      [folder = std::move(folder), tracker = std::move(tracker), env = std::move(env)] {
        presence_loop(folder, tracker, env);
      });
  if (!started) {
    return tl::unexpected("a thread for the Discord status: " + started.error());
  }
  return {};
}

}  // namespace quobe::tracker
