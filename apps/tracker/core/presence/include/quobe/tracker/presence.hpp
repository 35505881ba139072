#pragma once
// The Discord status: while the player drives, the local Discord client shows the game, the job's
// route and progress (or freeroaming), single player or TruckersMP, paused, the time since the
// activity began, and buttons to the player's page and the download page.
//
// It runs on its own plain thread, "discord-presence", started once by setup:
//
//   if (auto started = start_presence_thread(folder, tracker, env); !started) fail(started.error());
//
// Every 15 s the thread copies the status and the profile out of the Tracker (blocking on its lock,
// each copy its own short hold), reads prefs.json, builds the texts and writes a frame to Discord's
// local socket only when they changed. Nothing about it is ever logged or shown: Discord not
// running is no failure, it is tried again no sooner than 60 s later.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/platform/discord_ipc.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/job_id.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// What the presence needs of the profile: all five fields of the Tracker's `profile`.
using PresenceProfile = Profile;

// A copy of the Tracker's profile, taken under its lock (blocking; call it with no lock held).
PresenceProfile profile_snapshot(Tracker& tracker);

// The texts of one cycle. `key` tells which activity the start time belongs to and never reaches
// Discord.
struct PresenceText {
  std::string details;
  std::string state;
  std::string key;
  friend bool operator==(const PresenceText&, const PresenceText&) = default;
};

struct PresenceButton {
  std::string label;
  std::string url;
  friend bool operator==(const PresenceButton&, const PresenceButton&) = default;
};

// The texts for this status, or none while the presence is off: the player turned it off, the
// tracker is not linked, or no game runs.
std::optional<PresenceText> presence_text(const Status& status, const PresenceProfile& profile,
                                          const Prefs& prefs);

// The company's page ("Join {name}", the label cut to 32 characters) or else the driver's page,
// then always the download page; `base` is the web service's address.
std::vector<PresenceButton> presence_buttons(const PresenceProfile& profile, std::string_view base);

// The frames of Discord's local protocol: opcode and payload length, both 32-bit little-endian,
// then the payload (compact JSON, the keys of every object in ascending order).
enum class IpcOpcode : std::uint32_t { handshake = 0, command = 1, close = 2 };

// A frame whose announced payload is larger than this is refused: the peer is another program,
// and its header must not make the tracker wait for or hold gigabytes.
inline constexpr std::uint32_t max_ipc_payload = 64 * 1024;

std::string ipc_frame(IpcOpcode opcode, std::string_view payload);

struct IpcHeader {
  std::uint32_t opcode = 0;
  std::uint32_t length = 0;
};
// Reads a frame's 8-byte header; an error for any other size or a length above max_ipc_payload.
tl::expected<IpcHeader, std::string> read_ipc_header(std::string_view bytes);

struct ReceivedFrame {
  std::uint32_t opcode = 0;
  std::string payload;
};
// Reads the next whole frame from Discord, each of its two reads waiting at most `timeout`; an
// error for a header read_ipc_header refuses, a socket closed or silent before the frame's end.
tl::expected<ReceivedFrame, std::string> read_ipc_frame(platform::LocalSocket& socket,
                                                        std::chrono::milliseconds timeout);

// Everything one activity frame shows.
struct Activity {
  PresenceText text;
  std::vector<PresenceButton> buttons;
  std::int64_t start_ms = 0;  // milliseconds since 1970-01-01 UTC
  telemetry::Game game = telemetry::Game::ets2;
  std::optional<std::string> logo_url;  // the profile's logo, shown large with the icon small
  std::string icon_url;                 // "{base}/icon-512.png"
};

std::string handshake_payload(std::string_view client_id);
// SET_ACTIVITY with this activity, or with none to clear what Discord shows.
std::string set_activity_payload(const std::optional<Activity>& activity, long pid,
                                 std::string_view nonce);

// An open connection to the Discord client and the application id it was opened with.
struct DiscordConnection {
  platform::LocalSocket socket;
  std::string client_id;
};

// What was last written successfully.
struct SentActivity {
  PresenceText text;
  std::vector<PresenceButton> buttons;
};

// Owned by the presence thread and kept from one cycle to the next; starts empty.
struct PresenceState {
  std::optional<DiscordConnection> connection;
  std::optional<SentActivity> last_sent;
  std::optional<std::string> start_key;  // the key whose start time start_ms holds
  std::int64_t start_ms = 0;
  std::optional<platform::MonoTime> last_attempt;  // the last failed connection attempt or write
};

// What the presence thread works with. presence_context() gives the real one; tests build their
// own (a fake runtime folder, their own nonces, short time-outs).
struct PresenceContext {
  std::filesystem::path folder;  // the data folder, where prefs.json lies
  std::shared_ptr<Tracker> tracker;
  platform::EnvLookup env;                    // QUOBE_API_URL for the web service's address
  std::vector<std::filesystem::path> sockets; // where to look for Discord, in order
  long pid = 0;                               // this process, as Discord is told
  std::chrono::milliseconds io_timeout{5000};  // for each connect, read and write
  std::function<std::string()> nonce = random_uuid_v4;  // a new version 4 UUID per frame
};

// The real context: the environment the server link was set up from (the web service's address
// and Discord's socket folders come from it), this process.
PresenceContext presence_context(std::filesystem::path folder, std::shared_ptr<Tracker> tracker,
                                 platform::EnvLookup env);

// How long the presence waits before each cycle, and after a failure before it tries again.
inline constexpr std::chrono::seconds presence_period{15};
inline constexpr std::chrono::seconds presence_retry_after{60};

// Shows the texts with the buttons and images the profile gives, when they differ from what was
// last sent: connects first if needed (not within presence_retry_after of a failure), keeps the
// start time while the key stays, and updates the state. Never fails: a failure only shows in the
// state.
void publish_activity(PresenceState& state, const PresenceContext& context,
                      std::string_view client_id, const PresenceText& text, telemetry::Game game,
                      const PresenceProfile& profile);

// One cycle without its sleep: copies the status and the profile, reads prefs.json, then shows the
// activity or clears a shown one.
void presence_cycle(PresenceState& state, const PresenceContext& context);

// Sleeps presence_period on the Tracker's clock and runs a cycle, again and again. `stop`, asked
// after each sleep, ends it (tests); without one it never returns.
void run_presence(PresenceState& state, const PresenceContext& context,
                  const std::function<bool()>& stop = {});

// The body of the thread "discord-presence": never returns.
[[noreturn]] void presence_loop(std::filesystem::path folder, std::shared_ptr<Tracker> tracker,
                                platform::EnvLookup env);

// Starts the thread "discord-presence" with presence_loop; it is never joined. The error reads
// "a thread for the Discord status: " and the system's reason.
tl::expected<void, std::string> start_presence_thread(std::filesystem::path folder,
                                                      std::shared_ptr<Tracker> tracker,
                                                      platform::EnvLookup env);

}  // namespace quobe::tracker
