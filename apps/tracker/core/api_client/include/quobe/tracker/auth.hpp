#pragma once
// The login on disk: auth.json in the data folder, the Auth in compact JSON
// ({"token":"...","driver_name":"..."}, no final line feed), readable by its owner only.

#include <filesystem>
#include <optional>

#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

// The login in auth.json, read strictly: a missing or unreadable file, text that is not UTF-8 (a
// byte-order mark included), a key missing or given twice, a value that is not a string or text
// after the object all give no login, without a message. Keys other than the two are skipped.
std::optional<Auth> load_auth(const std::filesystem::path& folder);

// Writes auth.json (through auth.tmp, both created 0600), or deletes it for none; a missing file
// counts as deleted.
StoreResult save_auth(const std::filesystem::path& folder, const std::optional<Auth>& auth);

}  // namespace quobe::tracker
