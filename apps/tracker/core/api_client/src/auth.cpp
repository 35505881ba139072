#include "quobe/tracker/auth.hpp"

#include <system_error>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/files.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* auth_name = "auth.json";

}  // namespace

std::optional<Auth> load_auth(const std::filesystem::path& folder) {
  // A login another user of the machine can read is taken away from them first (a file copied
  // in, or left by an older version).
  (void)platform::restrict_to_owner(folder / auth_name);
  auto text = platform::read_file(folder / auth_name);
  if (!text || !json::valid_utf8(*text)) return std::nullopt;
  auto auth = json::parse<Auth>(*text);
  if (!auth) return std::nullopt;
  return std::move(*auth);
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
