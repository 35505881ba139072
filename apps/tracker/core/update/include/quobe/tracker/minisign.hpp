#pragma once
// Signatures in minisign's format, which the update packages carry. A signature file has four
// lines: an untrusted comment, the signature line (base64 of the algorithm "Ed" or "ED", the
// signing key's 8-byte id and a 64-byte Ed25519 signature), the trusted comment, and the global
// signature (base64 of an Ed25519 signature over the signature's 64 bytes followed by the trusted
// comment's text). "ED" signs the BLAKE2b-512 hash of the file, the older "Ed" the file itself.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quobe/config/config.hpp"

namespace quobe::tracker {

// Checks that `signature`, the text of a minisign signature file, was made by `key`'s secret half
// over exactly `data`, trusted comment included: that comment, which is signed too. The error says
// what failed, for the player; a check without the signature library (libsodium, opened by the
// first check: the program does not link it) fails with the reason.
tl::expected<std::string, std::string> verify_minisign(const config::UpdateKey& key, std::string_view signature,
                                                       std::string_view data);

// The version a trusted comment names: the text of its one field "version:<text>", its fields
// separated by tabs as minisign separates "timestamp:<t>" and "file:<name>". None when no field
// or more than one names a version.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Opens the signature library as the first check would (once for the whole run): an error when it
// cannot be had or lacks a function the check uses.
tl::expected<void, std::string> load_signature_library();

// A key id as minisign shows it: the 8 bytes as one little-endian number in upper-case hexadecimal.
std::string key_id_text(const std::array<unsigned char, 8>& id);

}  // namespace quobe::tracker
