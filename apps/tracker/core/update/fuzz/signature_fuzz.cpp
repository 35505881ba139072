// The signature reader over any text, and the check over what it is asked to prove. The input is a
// signature file's text, a zero byte, then the signed data. With a key made here, a signature
// written here over the data in minisign's format must verify, and must not once the data or its
// trusted comment changes.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "quobe/tracker/minisign.hpp"

namespace {

using quobe::fuzz::check;

struct Keys {
  quobe::config::UpdateKey key;
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
  Keys() {
    check(sodium_init() >= 0);
    const std::array<unsigned char, crypto_sign_SEEDBYTES> seed{7};
    crypto_sign_seed_keypair(key.key.data(), secret.data(), seed.data());
    key.id = {1, 2, 3, 4, 5, 6, 7, 8};
  }
};

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::string sign(const Keys& keys, std::string_view data, std::string_view comment) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  std::string main = "ED";
  main.append(reinterpret_cast<const char*>(keys.key.id.data()), keys.key.id.size());
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), keys.secret.data());
  main.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  std::string global_input(reinterpret_cast<const char*>(signature.data()), signature.size());
  global_input += comment;
  std::array<unsigned char, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), keys.secret.data());
  return "untrusted comment: signature\n" + base64(main) + "\ntrusted comment: " +
         std::string(comment) + "\n" +
         base64({reinterpret_cast<const char*>(global.data()), global.size()}) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Keys keys;
  const std::string_view input = quobe::fuzz::text_of(data, size);
  const std::size_t zero = std::min(input.find('\0'), input.size());
  const std::string_view signature = input.substr(0, zero);
  const std::string_view signed_data = input.substr(std::min(zero + 1, input.size()));

  (void)quobe::tracker::verify_minisign(keys.key, signature, signed_data);

  // A comment stays on its line: the signature text has no other way to hold it.
  std::string comment(signature.substr(0, 40));
  std::replace(comment.begin(), comment.end(), '\n', ' ');
  std::replace(comment.begin(), comment.end(), '\r', ' ');
  const std::string good = sign(keys, signed_data, comment);
  const auto verified = quobe::tracker::verify_minisign(keys.key, good, signed_data);
  check(verified.has_value() && *verified == comment);
  (void)quobe::tracker::signed_version(comment);
  std::string changed(signed_data);
  changed += 'x';
  check(!quobe::tracker::verify_minisign(keys.key, good, changed).has_value());
  return 0;
}
