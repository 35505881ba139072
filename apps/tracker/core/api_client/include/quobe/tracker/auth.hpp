#pragma once
// The login on disk: auth.json in the data folder, the Auth in compact JSON
// ({"token":"...","driver_name":"..."}, no final line feed), readable by its owner only.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

// The login in auth.json, read strictly: a missing or unreadable file, text that is not UTF-8 (a
// byte-order mark included), a key missing or given twice, a value that is not a string or text
// after the object all give no login, without a message. Keys other than the two are skipped.
std::optional<Auth> load_auth(const std::filesystem::path& folder);

// What the start takes from auth.json. One that is there but gives no login was the player's link
// to the account: it is set aside (set_aside_unreadable) with a line in the log, and `problem` is
// the text the status shows, since the player has to link again.
struct StoredLogin {
  std::optional<Auth> auth;
  std::optional<std::string> problem;
};
StoredLogin load_auth(const std::filesystem::path& folder, Log& log,
                      std::chrono::system_clock::time_point now);

// What the status shows after an auth.json that could not be read.
inline constexpr const char* unreadable_login_text =
    "The login saved on this PC can't be read, so this tracker isn't linked any more. Link your "
    "account again.";

// Writes auth.json (through auth.tmp, both created 0600), or deletes it for none; a missing file
// counts as deleted.
StoreResult save_auth(const std::filesystem::path& folder, const std::optional<Auth>& auth);

}  // namespace quobe::tracker
