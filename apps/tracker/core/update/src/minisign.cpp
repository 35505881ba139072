/*
 * Checks a minisign-format detached signature over a downloaded package against a configured
 * public key, using libsodium functions bound at run time from a shared library. verify_minisign
 * gets the library through sodium_library and parses the four-line signature text into a
 * SignatureFile. It then requires a known algorithm tag and the key's id, and checks the Ed25519
 * signature over either the BLAKE2b hash of the data or the data itself. Last, it checks the
 * global signature over signature plus trusted comment, and only then returns that comment, which
 * signed_version searches for a single version field.
 */
#include "quobe/tracker/minisign.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "quobe/platform/base64.hpp"
#include "quobe/platform/shared_library.hpp"

namespace quobe::tracker {

namespace {

// The functions of libsodium that check a signature. The library is opened by the first check,
// not linked: only an update's install needs it, and a linked library is loaded before the
// program's main function, on the way to the tray icon.
struct Sodium {
  decltype(&sodium_init) init;
  decltype(&crypto_generichash) generichash;
  decltype(&crypto_sign_verify_detached) verify_detached;
};

// Opened and started once, by the first thread that needs it.
const tl::expected<Sodium, std::string>& sodium_library() {
  // The function-local static runs the loader once and keeps its result, a failure included: a
  // library that failed to open, bind or start is not tried again in this process, and threads
  // arriving during the first call wait for it.
  static const tl::expected<Sodium, std::string> loaded = []() -> tl::expected<Sodium, std::string> {
    auto library = platform::SharedLibrary::open(QUOBE_SODIUM_SONAME, "the signature library");
    if (!library) return tl::unexpected(std::move(library.error()));
    Sodium s{};
    auto bound = library->bind_all(s.init, "sodium_init", s.generichash, "crypto_generichash", s.verify_detached,
                                   "crypto_sign_verify_detached");
    if (!bound) return tl::unexpected(std::move(bound.error()));
    // sodium_init returns a negative value only on failure; 0 and 1 (already started) both count
    // as started.
    if (s.init() < 0) return tl::unexpected(std::string("the signature library didn't start"));
    return s;
  }();
  return loaded;
}

constexpr std::size_t signature_bytes = crypto_sign_BYTES;  // 64
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The second line decodes to 74 bytes: 2 algorithm bytes, 8 key id bytes and the 64-byte
// signature. The fourth line decodes to the 64-byte global signature.
struct SignatureFile {
  std::array<unsigned char, 2> algorithm{};
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, signature_bytes> signature{};
  std::string trusted_comment;
  std::array<unsigned char, signature_bytes> global_signature{};
};

// Exactly N bytes of base64 (with its padding), or nothing.
template <std::size_t N>
std::optional<std::array<unsigned char, N>> base64_bytes(std::string_view text) {
  // Text that decodes to any other length gives nothing, so a short or overlong line never leaves
  // an array partly filled.
  const auto bytes = platform::decode_base64(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<unsigned char, N> exact{};
  std::copy_n(bytes->begin(), N, exact.begin());
  return exact;
}

// Splits on '\n', drops a trailing '\r' so CRLF text reads the same, and ignores trailing empty
// lines. It then needs exactly four lines in the order untrusted comment, signature, trusted
// comment, global signature; the untrusted comment's text is never used.
std::optional<SignatureFile> read_signature_file(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // With no newline left, end is npos and the rest becomes empty: "a\nb" gives "a", "b", and
    // "a\n" gives just "a".
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return std::nullopt;
  }
  const auto main = base64_bytes<2 + 8 + signature_bytes>(lines[1]);
  const auto global = base64_bytes<signature_bytes>(lines[3]);
  if (!main || !global) return std::nullopt;
  SignatureFile file;
  std::copy_n(main->begin(), 2, file.algorithm.begin());
  std::copy_n(main->begin() + 2, 8, file.key_id.begin());
  std::copy_n(main->begin() + 10, signature_bytes, file.signature.begin());
  // Kept byte for byte after the prefix, since the global signature is checked over exactly these
  // bytes.
  file.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  file.global_signature = *global;
  return file;
}

bool ed25519_valid(const Sodium& sodium, const std::array<unsigned char, signature_bytes>& signature,
                   const unsigned char* message, std::size_t length, const config::UpdateKey& key) {
  return sodium.verify_detached(signature.data(), message, length, key.key.data()) == 0;
}

}  // namespace

// minisign prints the id as one little-endian number without leading zeros; the message must
// read the same so a player can compare it with the tool's own output.
std::string key_id_text(const std::array<unsigned char, 8>& id) {
  // Bytes are read from the last to the first: an id of 01 02 followed by six zero bytes gives
  // 0x201, printed as "201".
  std::uint64_t number = 0;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) number = (number << 8) | *byte;
  return fmt::format("{:X}", number);
}

tl::expected<std::string, std::string> verify_minisign(const config::UpdateKey& key, std::string_view signature,
                                                       std::string_view data) {
  const auto& loaded = sodium_library();
  if (!loaded) return tl::unexpected(loaded.error());
  const Sodium& sodium = *loaded;
  const std::optional<SignatureFile> file = read_signature_file(signature);
  if (!file) return tl::unexpected(std::string("the package's signature can't be read"));

  // "ED" signs the BLAKE2b-512 hash of the data, "Ed" the raw data; any other tag is refused
  // before the key is used.
  const bool prehashed = file->algorithm == std::array<unsigned char, 2>{'E', 'D'};
  const bool legacy = file->algorithm == std::array<unsigned char, 2>{'E', 'd'};
  if (!prehashed && !legacy) {
    return tl::unexpected(std::string("the package's signature uses an algorithm Quobe doesn't know"));
  }
  // The key id is compared before any signature check, so a package signed with another key gets a
  // message naming both ids rather than a plain mismatch.
  if (file->key_id != key.id) {
    return tl::unexpected(fmt::format("the package was signed with another key (key id {}, not {})",
                                      key_id_text(file->key_id), key_id_text(key.id)));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  bool valid = false;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};  // BLAKE2b-512
    // Unkeyed hash (null key, length 0) with the full 64-byte output, matching the size the
    // prehashed signature covers.
    sodium.generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    valid = ed25519_valid(sodium, file->signature, hash.data(), hash.size(), key);
  } else {
    valid = ed25519_valid(sodium, file->signature, bytes, data.size(), key);
  }
  if (!valid) return tl::unexpected(std::string("the package's signature doesn't match the package"));

  // The global signature covers the 64 signature bytes followed by the trusted comment. A comment
  // that is edited or moved onto another signature fails here.
  std::string global(file->signature.begin(), file->signature.end());
  global += file->trusted_comment;
  if (!ed25519_valid(sodium, file->global_signature, reinterpret_cast<const unsigned char*>(global.data()),
                     global.size(), key)) {
    return tl::unexpected(std::string("the package's signature has a trusted comment it doesn't sign"));
  }
  return file->trusted_comment;
}

// Opens and starts the library ahead of any check. The outcome is cached by sodium_library, so a
// later verify_minisign sees the same result.
tl::expected<void, std::string> load_signature_library() {
  const auto& sodium = sodium_library();
  if (!sodium) return tl::unexpected(sodium.error());
  return {};
}

// Splits the comment on tabs and returns what follows "version:". No such field gives nullopt, and
// so does a second one, so a comment naming two versions yields neither. "a:b\tversion:1.2.0"
// gives "1.2.0"; a bare "version:" gives an empty string.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view version_field = "version:";
  std::optional<std::string> version;
  while (!trusted_comment.empty()) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    trusted_comment = tab == std::string_view::npos ? std::string_view() : trusted_comment.substr(tab + 1);
    if (!field.starts_with(version_field)) continue;
    if (version) return std::nullopt;
    version = std::string(field.substr(version_field.size()));
  }
  return version;
}

}  // namespace quobe::tracker
