#pragma once
// The configuration compiled into the tracker: who it is, its main window, which framework
// commands the pages may call, and the update feed. Nothing here is read from a file at run time.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quobe::config {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  friend bool operator==(const Version&, const Version&) = default;
};

struct Identity {
  std::string_view product_name;  // also the main window's title and the package name
  std::string_view version;       // the program's version as text
  Version version_number;         // the same, parsed
  std::string_view identifier;    // names the data folder
  std::string_view authors;
  std::string_view description;
};

// The one window that exists from the start. Sizes are logical pixels.
struct WindowConfig {
  std::string_view label;
  std::string_view page;  // a path of the embedded pages
  std::string_view title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool visible = false;  // created hidden; the shell shows it
  bool center = false;   // the system places it
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool decorations = false;  // the system's title bar and border
  bool shadow = false;
  bool transparent = false;
  bool focus = false;  // takes the focus when shown
  bool focusable = false;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop = false;  // file drops onto the web view are the framework's
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  bool incognito = false;
  bool javascript = false;
};

// How a downloaded installer runs: passive shows only its progress and asks nothing.
enum class InstallMode { passive };

struct UpdaterConfig {
  std::array<std::string, 2> endpoints;  // manifest addresses, asked in this order
  std::string_view pubkey;               // base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::passive;
};

// How long the two copies wait for each other when an update switches versions.
struct UpdateSwitchTimes {
  // The new copy waits this long for the old one to let go of the single-instance lock, then asks
  // it to end (SIGTERM), and this much later ends it (SIGKILL).
  std::chrono::milliseconds old_copy_end{std::chrono::seconds(30)};
  std::chrono::milliseconds old_copy_kill{std::chrono::seconds(5)};

  // The new copy says that it runs once it has done its whole start (setup, the tray icon or the
  // window, the tracking task) and stayed up this long since.
  std::chrono::milliseconds settle{std::chrono::seconds(5)};

  // The old copy waits this long for that word, from the new copy's start: longer than the new
  // copy's wait for the old one to let go, its start and the settle time together, with room for a
  // slow machine, so that a new copy that only starts slowly is never taken for one that doesn't.
  std::chrono::milliseconds new_copy_start() const {
    return old_copy_end + old_copy_kill + settle + std::chrono::seconds(20);
  }
};

// Framework commands a page may call. The shell's own commands are not subject to this grant.
inline constexpr std::string_view listen_command = "event.listen";
inline constexpr std::string_view unlisten_command = "event.unlisten";
inline constexpr std::string_view open_url_command = "opener.open_url";

struct Permissions {
  std::array<std::string_view, 3> windows;       // the windows the grant covers
  std::array<std::string_view, 3> commands;      // the framework commands they may call
  std::array<std::string_view, 4> url_schemes;   // what the link opener may open
};

struct AppContext {
  Identity identity;
  WindowConfig main_window;
  UpdaterConfig updater;
  Permissions permissions;
};

const Identity& identity();
const WindowConfig& main_window();
const Permissions& permissions();
const UpdaterConfig& updater();
// Test builds take old_copy_end, old_copy_kill and settle from QUOBE_TEST_UPDATE_PATIENCE_MS,
// QUOBE_TEST_UPDATE_GRACE_MS and QUOBE_TEST_UPDATE_SETTLE_MS (milliseconds).
const UpdateSwitchTimes& update_switch_times();

// Test builds only (QUOBE_TEST_CRASH_AFTER_MS): the program is ended by SIGSEGV this long after its
// start, as a new version that crashes on its way is. None in a release.
std::optional<std::chrono::milliseconds> test_crash_after();

// The web service's built-in base address (https, no trailing "/"), a build setting. The update
// endpoints are built from it; the server link uses it when QUOBE_API_URL is not set.
std::string_view service_base();

// The testing site's fixed base address (https, no trailing "/"), a build setting; the
// environment never changes it.
std::string_view testing_base();

// The updater's settings as the JSON object that goes under "updater":
// {"endpoints":[...],"pubkey":"...","windows":{"installMode":"passive"}}.
std::string updater_json(const UpdaterConfig& updater);

// True when `window` is one the grant covers and `command` one it allows.
bool allows_command(const Permissions& permissions, std::string_view window, std::string_view command);

// True when the link opener may open `url`: its scheme (case aside) is one of the allowed.
bool allows_url(const Permissions& permissions, std::string_view url);

// A minisign public key: the id that the signatures made with its secret half name, and the
// Ed25519 key itself.
struct UpdateKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

// Reads `pubkey`, the base64 text of a minisign public-key file: a comment line and a key line
// holding an Ed25519 key. The error says what is wrong.
tl::expected<UpdateKey, std::string> read_update_key(std::string_view pubkey);

// read_update_key without its result.
tl::expected<void, std::string> check_update_key(std::string_view pubkey);

// Checks that `base` is an https address without a trailing "/".
tl::expected<void, std::string> check_service_base(std::string_view base);

// The context from the compiled values.
AppContext build_app_context();

// What the start-up routine calls on its context thread: the context, after checking the build
// settings it carries (the update key and the two service addresses), so that a release built with
// a wrong setting stops at start with a clear message instead of failing every update.
tl::expected<AppContext, std::string> make_app_context();

}  // namespace quobe::config
