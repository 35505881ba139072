/*
 * Checks the compiled configuration against the values a release must carry, and checks the
 * helpers against chosen inputs. Minisign key files are built and taken apart with libsodium's
 * original base64 variant. The identity and switch-time tests expect the built-in version and
 * defaults and no crash timer, so they assume none of the test-hook environment overrides are set.
 * Case tables report the failing row, so one run shows every wrong value.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "quobe/config/config.hpp"

namespace quobe::config {
namespace {

using ::testing::StartsWith;

std::string base64(std::string_view bytes) {
  // The original variant pads with '='; 42 bytes, for example, encode to 56 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Decoded bytes are never more than the text's characters, so text.size() bounds the buffer, which
// is then cut to the decoded length. A decode failure is recorded as a test failure, not thrown.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

TEST(Identity, HoldsTheProgramsNameVersionAndFolder) {
  const Identity& id = identity();
  EXPECT_EQ(id.product_name, "Quobe");
  // Expects the build's version. In a test-hook build run from a versions/<x.y.z> tree, the
  // folder's version would be reported instead.
  EXPECT_EQ(id.version, "0.7.1");
  EXPECT_EQ(id.version_number, (Version{0, 7, 1}));
  EXPECT_EQ(id.identifier, "app.quobe.tracker");
  EXPECT_EQ(id.authors, "Quobe");
  EXPECT_EQ(id.description, "Quobe: logs ETS2 and ATS deliveries from the system tray");
}

TEST(MainWindow, IsAnOrdinaryWindowThatStartsHidden) {
  const WindowConfig& w = main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Quobe");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1040, 680));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(900, 600));

  // Each setting with the value it must have; a row per setting, so a failure names it.
  const std::vector<std::pair<std::string_view, std::pair<bool, bool>>> flags{
      {"visible", {w.visible, false}},
      {"center", {w.center, false}},
      {"resizable", {w.resizable, true}},
      {"maximizable", {w.maximizable, true}},
      {"minimizable", {w.minimizable, true}},
      {"closable", {w.closable, true}},
      {"decorations", {w.decorations, true}},
      {"shadow", {w.shadow, true}},
      {"transparent", {w.transparent, false}},
      {"focus", {w.focus, true}},
      {"focusable", {w.focusable, true}},
      {"fullscreen", {w.fullscreen, false}},
      {"maximized", {w.maximized, false}},
      {"always_on_top", {w.always_on_top, false}},
      {"always_on_bottom", {w.always_on_bottom, false}},
      {"visible_on_all_workspaces", {w.visible_on_all_workspaces, false}},
      {"content_protected", {w.content_protected, false}},
      {"skip_taskbar", {w.skip_taskbar, false}},
      {"drag_drop", {w.drag_drop, true}},
      {"zoom_hotkeys", {w.zoom_hotkeys, false}},
      {"browser_extensions", {w.browser_extensions, false}},
      {"incognito", {w.incognito, false}},
      {"javascript", {w.javascript, true}},
  };
  for (const auto& [name, values] : flags) EXPECT_EQ(values.first, values.second) << name;
}

TEST(Updater, AsksTheVersionedManifestFirstOnTheServiceAddress) {
  const UpdaterConfig& u = updater();
  // The versioned path must come first because the endpoints are asked in array order.
  EXPECT_EQ(u.endpoints[0], std::string(service_base()) + "/api/v1/tracker/updates");
  EXPECT_EQ(u.endpoints[1], std::string(service_base()) + "/api/tracker/updates");
  for (const auto& endpoint : u.endpoints) {
    EXPECT_THAT(endpoint, StartsWith("https://"));
    // No '{' means the addresses carry no unfilled placeholder.
    EXPECT_EQ(endpoint.find('{'), std::string::npos) << endpoint;
  }
  EXPECT_EQ(u.install_mode, InstallMode::passive);
}

// The new copy of an update gives the old one 30 s to let go and 5 s more after asking it to end,
// and says that it runs once it has stayed up 5 s after its start; the old copy waits longer than
// all of that for the word.
TEST(Updater, CopiesWaitForEachOtherLongerThanABusyMachineTakes) {
  const UpdateSwitchTimes& times = update_switch_times();
  EXPECT_EQ(times.old_copy_end, std::chrono::seconds(30));
  EXPECT_EQ(times.old_copy_kill, std::chrono::seconds(5));
  EXPECT_EQ(times.settle, std::chrono::seconds(5));
  // 60 s = 30 + 5 + 5, plus the 20 s margin that new_copy_start adds.
  EXPECT_EQ(times.new_copy_start(), std::chrono::seconds(60));
  // With QUOBE_TEST_CRASH_AFTER_MS unset, or in a build without test hooks, there is no crash
  // timer.
  EXPECT_EQ(test_crash_after(), std::nullopt);
}

TEST(Updater, WritesItsSettingsAsTheUpdaterObject) {
  // pubkey is arbitrary text here, since updater_json writes it as given without reading it as a
  // key.
  UpdaterConfig u{.endpoints = {"https://a.example/1", "https://a.example/2"}, .pubkey = "S0VZ"};
  EXPECT_EQ(updater_json(u),
            R"({"endpoints":["https://a.example/1","https://a.example/2"],"pubkey":"S0VZ",)"
            R"("windows":{"installMode":"passive"}})");
}

TEST(Updater, BuiltInKeyIsAMinisignPublicKeyFile) {
  const std::string_view pubkey = updater().pubkey;
  // 152 characters are the base64 of a 113-byte file. It holds a 55-character comment line naming
  // a 16-digit id, a line feed, the 56-character base64 of the 42-byte key, and a final line feed.
  EXPECT_EQ(pubkey.size(), 152u);
  ASSERT_TRUE(check_update_key(pubkey)) << check_update_key(pubkey).error();

  // The comment names the key id that the key line carries (minisign writes it as a
  // little-endian number in upper-case hexadecimal).
  const std::string file = unbase64(pubkey);
  const auto newline = file.find('\n');
  const std::string comment = file.substr(0, newline);
  // The key line is the text between the first and second line feeds. Decoding it gives "Ed", the
  // id and the key.
  const std::string key = unbase64(file.substr(newline + 1, file.find('\n', newline + 1) - newline - 1));
  std::uint64_t id = 0;
  // Reading the id bytes from last to first builds the number that little-endian storage holds. Id
  // bytes 01 00 00 00 00 00 00 00 give 1, written as 0000000000000001.
  for (int i = 7; i >= 0; --i) id = (id << 8) | static_cast<unsigned char>(key[2 + static_cast<std::size_t>(i)]);
  EXPECT_EQ(comment, fmt::format("untrusted comment: minisign public key {:016X}", id));
}

TEST(Updater, RefusesKeysThatAreNotMinisignPublicKeys) {
  // Each bad key line differs from the valid one in one respect: 31 or 64 key bytes, or "ED" for
  // "Ed". Each is refused by the length or prefix check.
  const std::string key_line = base64(std::string("Ed") + std::string(8, '\1') + std::string(32, '\2'));
  const std::string short_key = base64(std::string("Ed") + std::string(8, '\1') + std::string(31, '\2'));
  const std::string secret_key = base64(std::string("Ed") + std::string(8, '\1') + std::string(64, '\2'));
  const std::string wrong_algorithm = base64(std::string("ED") + std::string(8, '\1') + std::string(32, '\2'));
  const std::string comment = "untrusted comment: minisign public key 0101010101010101\n";

  ASSERT_TRUE(check_update_key(base64(comment + key_line + "\n")));
  // A file that ends right after the key line is accepted as well, since the last line needs no
  // line feed.
  ASSERT_TRUE(check_update_key(base64(comment + key_line)));  // no final line feed
  struct Case {
    std::string_view name;
    std::string key;
  };
  // "a comment of another kind" has a valid key line second, so only the comment check can refuse
  // it. "more lines" is refused by the check on what follows the key line.
  const std::vector<Case> bad{
      {"empty", ""},
      {"not base64", "not base64!"},
      {"no comment line", base64(key_line + "\n")},
      {"a comment of another kind", base64("comment: " + key_line + "\n" + key_line + "\n")},
      {"a short key", base64(comment + short_key + "\n")},
      {"a secret key", base64(comment + secret_key + "\n")},
      {"another algorithm", base64(comment + wrong_algorithm + "\n")},
      {"a key line that is not base64", base64(comment + "!!!\n")},
      {"more lines", base64(comment + key_line + "\nextra\n")},
  };
  for (const auto& c : bad) {
    const auto result = check_update_key(c.key);
    EXPECT_FALSE(result) << c.name;
    if (!result) {
      // Every error begins "The update key", whether it comes from the base64 layer or from the
      // layout checks.
      EXPECT_THAT(result.error(), StartsWith("The update key")) << c.name;
    }
  }
}

TEST(ServiceBase, IsAnHttpsAddressWithoutTrailingSlash) {
  EXPECT_TRUE(check_service_base(service_base()));
  EXPECT_TRUE(check_service_base(testing_base()));
  // The testing site and the service must be separate addresses.
  EXPECT_NE(testing_base(), service_base());
  EXPECT_TRUE(check_service_base("https://quobe.example/base"));
  for (std::string_view bad : {"", "https://", "http://quobe.example", "https://quobe.example/", "quobe.example"}) {
    EXPECT_FALSE(check_service_base(bad)) << bad;
  }
}

TEST(Permissions, GrantTheThreePagesOnlyListeningAndOpeningLinks) {
  const Permissions& p = permissions();
  struct Case {
    std::string_view window;
    std::string_view command;
    bool allowed;
  };
  // Rows pair windows with commands from inside and outside the grant; any of the three windows
  // may call any granted command.
  const std::vector<Case> cases{
      {"main", listen_command, true},
      {"main", unlisten_command, true},
      {"main", open_url_command, true},
      {"tray", listen_command, true},
      {"tray", open_url_command, true},
      {"popup", unlisten_command, true},
      {"popup", open_url_command, true},
      // No page may emit events: those are the shell's alone.
      {"main", "event.emit", false},
      {"popup", "event.emit_to", false},
      // Nothing that moves windows or opens local files.
      {"main", "window.hide", false},
      {"tray", "window.set_position", false},
      {"main", "opener.open_path", false},
      {"main", "opener.reveal_item_in_dir", false},
      {"main", "updater.check", false},
      // Only the three windows.
      {"other", listen_command, false},
      {"", open_url_command, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allows_command(p, c.window, c.command), c.allowed) << c.window << " " << c.command;
  }
}

TEST(Permissions, OpenOnlyWebMailAndPhoneAddresses) {
  const Permissions& p = permissions();
  // Only the scheme is checked, so any host or path passes once its scheme is listed. "https" has
  // no colon at all.
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"https://quobe.app/link?code=ABCD", true},
      {"http://localhost:8080/", true},
      {"HTTPS://QUOBE.APP/", true},
      {"mailto:support@quobe.app", true},
      {"tel:+441234567890", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"https", false},
      {":https://x", false},
      {"1https://x", false},
      {" https://x", false},
      {"ht tp://x", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(allows_url(p, url), allowed) << url;
}

TEST(AppContext, CarriesTheCompiledValuesAndChecksTheBuildSettings) {
  const auto context = make_app_context();
  // Fails with the build-setting message if either address or the key is malformed.
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.version, "0.7.1");
  EXPECT_EQ(context->main_window.label, "main");
  // The context holds copies, so they compare equal to what the accessors return.
  EXPECT_EQ(context->updater.endpoints, updater().endpoints);
  EXPECT_EQ(context->permissions.windows, permissions().windows);
}

}  // namespace
}  // namespace quobe::config
