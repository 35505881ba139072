#include "quobe/tracker/auth.hpp"

#include <system_error>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/files.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* auth_name = "auth.json";

constexpr UnreadableFile unreadable_auth{"The login", "this tracker is not linked: link your account again",
                                         "This tracker is not linked: link your account again",
                                         "when the account is linked again"};

// What the reader says of the text, but for a string it quotes (an auth.json that is only a
// string may hold nothing but the token), which is left out.
std::string reason_without_text(const json::Error& error) {
  json::Error shown = error;
  const std::size_t first = shown.message.find('"');
  const std::size_t last = shown.message.rfind('"');
  if (first != std::string::npos && last > first) shown.message.replace(first, last - first + 1, "(not shown)");
  return shown.text();
}

// auth.json as it stands: the login, nothing when there is no such file, or why it gives none.
tl::expected<std::optional<Auth>, std::string> read_auth(const std::filesystem::path& folder) {
  // A login another user of the machine can read is taken away from them first (a file copied
  // in, or left by an older version).
  (void)platform::restrict_to_owner(folder / auth_name);
  auto text = platform::read_file(folder / auth_name);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return tl::unexpected(text.error().message());
  }
  if (!json::valid_utf8(*text)) return tl::unexpected(std::string("it is not UTF-8 text"));
  auto auth = json::parse<Auth>(*text);
  if (!auth) return tl::unexpected(reason_without_text(auth.error()));
  return std::move(*auth);
}

}  // namespace

std::optional<Auth> load_auth(const std::filesystem::path& folder) {
  auto auth = read_auth(folder);
  return auth ? std::move(*auth) : std::nullopt;
}

StoredLogin load_auth(const std::filesystem::path& folder, Log& log,
                      std::chrono::system_clock::time_point now) {
  auto auth = read_auth(folder);
  if (auth) return {std::move(*auth), std::nullopt};
  set_aside_unreadable(folder / auth_name, unreadable_auth, auth.error(), log, now);
  return {std::nullopt, std::string(unreadable_login_text)};
}

StoreResult save_auth(const std::filesystem::path& folder, const std::optional<Auth>& auth) {
  const std::filesystem::path target = folder / auth_name;
  if (auth) {
    return write_store_file(target, json::serialize(*auth, json::Form::compact));
  }
  // A temporary file left by a failed save holds a login too.
  std::error_code ignored;
  std::filesystem::remove(tmp_path(target), ignored);
  std::error_code ec;
  std::filesystem::remove(target, ec);  // false without an error when it was not there
  if (ec) return tl::unexpected(ec);
  return {};
}

}  // namespace quobe::tracker
