/*
 * Supplies the compiled configuration. Identity, updater and switch times are built on first call
 * into function-local statics, while the window and permissions are constexpr tables. In test-hook
 * builds, environment variables and the running program's install path can replace the version,
 * update feed, key and timings; otherwise test_setting yields nothing and the build values stand.
 * make_app_context checks both service addresses and the update key, then builds an AppContext
 * from copies of each piece, so a bad build setting shows up as an error string at start. The
 * remaining functions are pure helpers: the updater JSON, the command and URL grants, and reading
 * a minisign public key.
 */
#include "quobe/config/config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "quobe/platform/base64.hpp"

#ifdef QUOBE_TEST_HOOKS
#include "quobe/platform/programs.hpp"
#endif

namespace quobe::config {

namespace {

// Test builds only (QUOBE_TEST_HOOKS, never in a release): the end-to-end update test runs this
// one program as several versions from one install tree, against a feed and a key of its own. A
// program at <root>/versions/<major.minor.patch>/bin/quobe is that version; QUOBE_TEST_UPDATE_BASE
// is the update feed's base address and QUOBE_TEST_UPDATE_PUBKEY its key.
struct TestVersion {
  // The version folder's name as found, such as "1.2.3".
  std::string text;
  Version number;
};

// For <root>/versions/1.2.3/bin/quobe, the great-grandparent folder is "versions" and the
// grandparent's name "1.2.3" parses to {1, 2, 3}. Each part must be a run of digits, the first two
// followed by a dot, with nothing after the third. "1.2", "1.2.3-rc", "1..3" or any other folder
// layout give nullopt.
std::optional<TestVersion> test_version() {
#ifdef QUOBE_TEST_HOOKS
  const auto program = platform::running_program();
  if (!program || program->parent_path().parent_path().parent_path().filename() != "versions") return std::nullopt;
  TestVersion version{program->parent_path().parent_path().filename().string(), {}};
  const char* at = version.text.data();
  const char* end = at + version.text.size();
  for (unsigned* part : {&version.number.major, &version.number.minor, &version.number.patch}) {
    const auto read = std::from_chars(at, end, *part);
    // A part too large for unsigned makes from_chars report result_out_of_range, which also gives
    // nullopt.
    if (read.ec != std::errc() || read.ptr == at) return std::nullopt;
    at = read.ptr;
    if (part != &version.number.patch) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != end) return std::nullopt;
  return version;
#else
  return std::nullopt;
#endif
}

// An unset or empty variable gives nullopt, as does every name in a build without
// QUOBE_TEST_HOOKS, so a release ignores these variables.
std::optional<std::string> test_setting([[maybe_unused]] const char* name) {
#ifdef QUOBE_TEST_HOOKS
  if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') return std::string(value);
#endif
  return std::nullopt;
}

// Each value is built on first use, so that code running during static initialisation elsewhere
// never sees one half made.
Identity make_identity() {
  // Static because the Identity's version is a string_view into tested->text, which must outlive
  // every returned Identity.
  static const std::optional<TestVersion> tested = test_version();
  return {
    .product_name = "Quobe",
    .version = tested ? std::string_view(tested->text) : build::version,
    .version_number = tested ? tested->number : build::version_number,
    .identifier = "app.quobe.tracker",
    .authors = "Quobe",
    .description = "Quobe: logs ETS2 and ATS deliveries from the system tray",
  };
}

// An ordinary window in every respect but one: it starts hidden, and the shell shows it.
constexpr WindowConfig k_main_window{
    .label = "main",
    .page = "index.html",
    .title = "Quobe",
    .width = 1040,
    .height = 680,
    .min_width = 900,
    .min_height = 600,
    .visible = false,
    .center = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .decorations = true,
    .shadow = true,
    .transparent = false,
    .focus = true,
    .focusable = true,
    .fullscreen = false,
    .maximized = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .content_protected = false,
    .skip_taskbar = false,
    .drag_drop = true,
    .zoom_hotkeys = false,
    .browser_extensions = false,
    .incognito = false,
    .javascript = true,
};

// The pages listen to the shell's events and open web addresses, nothing more. Emitting is not
// granted: the events "status", "update" and "tray-notice" come from the shell alone, and a page
// that could emit them could show another window a made-up status.
constexpr Permissions k_permissions{
    .windows = {"main", "popup", "tray"},
    .commands = {listen_command, unlisten_command, open_url_command},
    .url_schemes = {"http", "https", "mailto", "tel"},
};

UpdaterConfig make_updater() {
  const std::string base = test_setting("QUOBE_TEST_UPDATE_BASE").value_or(std::string(build::service_base));
  // Static because pubkey is a string_view into this string, which must outlive every returned
  // UpdaterConfig.
  static const std::optional<std::string> test_pubkey = test_setting("QUOBE_TEST_UPDATE_PUBKEY");
  return {
    .endpoints = {base + "/api/v1/tracker/updates", base + "/api/tracker/updates"},
    .pubkey = test_pubkey ? std::string_view(*test_pubkey) : build::update_pubkey,
    .install_mode = InstallMode::passive,
  };
}

std::optional<std::chrono::milliseconds> test_milliseconds(const char* name) {
  const std::optional<std::string> text = test_setting(name);
  unsigned long value = 0;
  // Only a leading run of digits is read: "1500" gives 1500 ms. Since from_chars stops at the
  // first non-digit, "1500ms" also gives 1500. "abc", a leading "-" or a value beyond unsigned
  // long give nullopt, and the default stays.
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) return std::nullopt;
  return std::chrono::milliseconds(value);
}

UpdateSwitchTimes make_switch_times() {
  UpdateSwitchTimes times;
  // Each variable overrides only its own time. new_copy_start() then sums whatever values result.
  times.old_copy_end = test_milliseconds("QUOBE_TEST_UPDATE_PATIENCE_MS").value_or(times.old_copy_end);
  times.old_copy_kill = test_milliseconds("QUOBE_TEST_UPDATE_GRACE_MS").value_or(times.old_copy_kill);
  times.settle = test_milliseconds("QUOBE_TEST_UPDATE_SETTLE_MS").value_or(times.settle);
  return times;
}

std::string_view install_mode_name(InstallMode mode) {
  switch (mode) {
    case InstallMode::passive:
      return "passive";
  }
  // Reached only for a value outside the enumerators, which falls back to the one mode.
  return "passive";
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Empty text is refused before decoding, so an empty key or key line reports "empty". The caller
// slots this word into "The update key is {}.".
tl::expected<std::vector<unsigned char>, std::string> decode_base64(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("empty"));
  auto bytes = platform::decode_base64(text);
  if (!bytes) return tl::unexpected(std::string("not base64"));
  return std::move(*bytes);
}

}  // namespace

const Identity& identity() {
  static const Identity value = make_identity();
  return value;
}
const WindowConfig& main_window() { return k_main_window; }
const Permissions& permissions() { return k_permissions; }
const UpdaterConfig& updater() {
  static const UpdaterConfig value = make_updater();
  return value;
}
const UpdateSwitchTimes& update_switch_times() {
  static const UpdateSwitchTimes value = make_switch_times();
  return value;
}
std::optional<std::chrono::milliseconds> test_crash_after() { return test_milliseconds("QUOBE_TEST_CRASH_AFTER_MS"); }
std::string_view service_base() { return build::service_base; }
std::string_view testing_base() { return build::testing_base; }

std::string updater_json(const UpdaterConfig& updater) {
  // ordered_json keeps insertion order, so the keys come out in the order these lines set them.
  nlohmann::ordered_json json;
  json["endpoints"] = updater.endpoints;
  json["pubkey"] = updater.pubkey;
  json["windows"]["installMode"] = install_mode_name(updater.install_mode);
  return json.dump();
}

bool allows_command(const Permissions& permissions, std::string_view window, std::string_view command) {
  // Both checks are exact, case-sensitive matches on independent lists, so any covered window may
  // call any granted command. ("tray", "opener.open_url") passes; ("other", "event.listen") fails
  // on the window.
  auto has = [](const auto& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  return has(permissions.windows, window) && has(permissions.commands, command);
}

bool allows_url(const Permissions& permissions, std::string_view url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (const char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  const std::string wanted = lower(scheme);
  return std::find(permissions.url_schemes.begin(), permissions.url_schemes.end(), wanted) !=
         permissions.url_schemes.end();
}

// Decodes in two layers. The outer base64 gives the file text. Its first line must start with
// "untrusted comment: ", and its second line is itself base64 of "Ed", the 8-byte id and the
// 32-byte key, 42 bytes in all. Lines end at '\n', with a trailing '\r' dropped.
tl::expected<UpdateKey, std::string> read_update_key(std::string_view pubkey) {
  const auto file = decode_base64(pubkey);
  if (!file) return tl::unexpected(fmt::format("The update key is {}.", file.error()));

  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto next_line = [&text]() {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When no line feed remains, the whole rest is the line and text becomes empty, so a file
    // without a final line feed reads the same.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const std::string_view comment = next_line();
  const std::string_view key_line = next_line();
  if (comment.rfind("untrusted comment: ", 0) != 0) {
    return tl::unexpected(std::string("The update key does not start with a minisign comment line."));
  }
  // What follows the key line must be empty or one bare line ending. A file ending "\n\n" passes;
  // one with any further text fails.
  if (!text.empty() && text != "\n" && text != "\r\n") {
    return tl::unexpected(std::string("The update key holds more than a comment and a key line."));
  }
  // A decode failure, a wrong length and a wrong prefix share one message. The length must be 42 =
  // 2 + 8 + 32, so a 31-byte key or a 64-byte secret key is refused by size.
  const auto key = decode_base64(key_line);
  // "Ed", an 8-byte key id and the 32-byte Ed25519 public key.
  if (!key || key->size() != 2 + 8 + UpdateKey{}.key.size() || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return tl::unexpected(std::string("The update key's second line is not a minisign Ed25519 key."));
  }
  UpdateKey parsed;
  // The id is bytes 2 to 9 and the key bytes 10 to 41 of the decoded line, copied as they stand.
  std::copy_n(key->begin() + 2, parsed.id.size(), parsed.id.begin());
  std::copy_n(key->begin() + 2 + static_cast<std::ptrdiff_t>(parsed.id.size()), parsed.key.size(),
              parsed.key.begin());
  return parsed;
}

tl::expected<void, std::string> check_update_key(std::string_view pubkey) {
  auto key = read_update_key(pubkey);
  if (!key) return tl::unexpected(std::move(key.error()));
  return {};
}

tl::expected<void, std::string> check_service_base(std::string_view base) {
  constexpr std::string_view scheme = "https://";
  if (base.size() <= scheme.size() || base.substr(0, scheme.size()) != scheme) {
    return tl::unexpected(fmt::format("The service address {} is not an https address.", base));
  }
  if (base.back() == '/') {
    return tl::unexpected(fmt::format("The service address {} ends in \"/\".", base));
  }
  return {};
}

AppContext build_app_context() {
  // Copies each value out of its accessor; the statics behind them are built on this call if no
  // earlier call built them.
  return AppContext{
      .identity = identity(),
      .main_window = main_window(),
      .updater = updater(),
      .permissions = permissions(),
  };
}

// The checks run in this order, and the first failure is returned alone. The key checked is the
// updater's, which in a test build may come from QUOBE_TEST_UPDATE_PUBKEY.
tl::expected<AppContext, std::string> make_app_context() {
  if (auto ok = check_service_base(service_base()); !ok) return tl::unexpected(ok.error());
  if (auto ok = check_service_base(testing_base()); !ok) return tl::unexpected(ok.error());
  if (auto ok = check_update_key(updater().pubkey); !ok) return tl::unexpected(ok.error());
  return build_app_context();
}

}  // namespace quobe::config
