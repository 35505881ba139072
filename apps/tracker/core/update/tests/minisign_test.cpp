// Signatures made at test time by Debian's minisign tool, checked by our own reading of its format.

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "quobe/config/config.hpp"
#include "quobe/platform/base64.hpp"
#include "quobe/tracker/minisign.hpp"
#include "update_fixture.hpp"

namespace quobe::tracker {
namespace {

using ::testing::HasSubstr;
using test::MinisignKeys;

config::UpdateKey key_of(const MinisignKeys& keys) {
  auto key = config::read_update_key(keys.pubkey());
  EXPECT_TRUE(key) << key.error();
  return key.value_or(config::UpdateKey{});
}

// The signature file's lines, to damage one of them.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::string_view eol = "\n") {
  std::string out;
  for (const auto& line : lines) out += line + std::string(eol);
  return out;
}

std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(length);
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  MinisignKeys keys_;
  config::UpdateKey key_ = key_of(keys_);
  const std::string package_ = std::string("\x1f\x8b package bytes \0 and more", 28);
};

TEST_F(MinisignTest, AcceptsTheToolsHashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const std::string signature = keys_.sign(package_, test::signed_for("0.8.0"), legacy);
    EXPECT_THAT(lines_of(signature).at(1), ::testing::StartsWith(legacy ? "RW" : "RU")) << "Ed or ED";
    const auto verified = verify_minisign(key_, signature, package_);
    ASSERT_TRUE(verified) << (legacy ? "legacy: " : "hashed: ") << verified.error();
    EXPECT_EQ(*verified, test::signed_for("0.8.0"));
    // Line ends written by another system.
    EXPECT_TRUE(verify_minisign(key_, joined(lines_of(signature), "\r\n"), package_));
  }
}

TEST_F(MinisignTest, RefusesWhatWasNotSignedByTheKey) {
  MinisignKeys other;
  const std::string good = keys_.sign(package_);
  std::vector<std::string> lines = lines_of(good);

  std::vector<std::string> other_comment = lines;
  other_comment[2] = "trusted comment: timestamp:0\tfile:quobe-9.9.9.tar.gz";
  std::vector<std::string> unknown_algorithm = lines;
  std::string raw = unbase64(lines[1]);
  raw[1] = 'X';
  unknown_algorithm[1] = test::base64(raw);

  struct Case {
    std::string name;
    std::string signature;
    std::string data;
    std::string error;
  };
  const std::vector<Case> cases{
      {"another package", good, package_ + "!", "the package's signature doesn't match the package"},
      {"another key", other.sign(package_),  package_, "the package was signed with another key (key id "},
      {"a trusted comment changed afterwards", joined(other_comment), package_,
       "the package's signature has a trusted comment it doesn't sign"},
      {"an unknown algorithm", joined(unknown_algorithm), package_,
       "the package's signature uses an algorithm Quobe doesn't know"},
      {"no signature", "", package_, "the package's signature can't be read"},
      {"not a signature file", "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n", package_,
       "the package's signature can't be read"},
      {"a line missing", joined({lines[0], lines[1], lines[2]}), package_, "the package's signature can't be read"},
  };
  for (const Case& c : cases) {
    const auto verified = verify_minisign(key_, c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.name;
  }
}

// The keys and signatures are read without libsodium, which is opened only to check a signature:
// the base64 reader takes exactly what libsodium's strict reader takes, and reads it the same.
TEST(SignatureBase64, ReadsAsLibsodiumReadsIt) {
  ASSERT_GE(sodium_init(), 0);
  constexpr std::string_view alphabet = "AQZagz09+/===-_ \n!";
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> length(0, 13);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  int agreed = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string text(length(random), ' ');
    for (char& c : text) c = alphabet[pick(random)];
    std::vector<unsigned char> expected(text.size() + 1);  // never empty: libsodium takes no null buffer
    std::size_t got = 0;
    const bool valid = sodium_base642bin(expected.data(), expected.size(), text.data(), text.size(), nullptr, &got,
                                         nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    expected.resize(got);
    const auto decoded = platform::decode_base64(text);
    ASSERT_EQ(decoded.has_value(), valid) << '"' << text << '"';
    if (valid) {
      ASSERT_EQ(*decoded, expected) << '"' << text << '"';
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 100);  // the draw held enough valid texts to compare bytes
}

TEST(SignedVersion, IsTheOneVersionFieldOfTheTrustedComment) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {test::signed_for("0.8.0"), "0.8.0"},
      {"version:1.0.0-rc.1", "1.0.0-rc.1"},
      {"timestamp:1\tversion:0.8.0\tfile:x", "0.8.0"},
      // minisign's own comment names no version, nor does one that only mentions it.
      {"timestamp:1767225600\tfile:quobe-0.8.0-linux-x86_64.tar.gz", std::nullopt},
      {"timestamp:1\tfile:x version:0.8.0", std::nullopt},
      {"timestamp:1\tVersion:0.8.0", std::nullopt},
      {"", std::nullopt},
      // Two versions are none: which one was meant can't be told.
      {"version:0.7.0\tversion:0.8.0", std::nullopt},
      {"version:", ""},
  };
  for (const auto& [comment, version] : cases) EXPECT_EQ(signed_version(comment), version) << comment;
}

TEST_F(MinisignTest, NamesBothKeyIdsAsMinisignShowsThem) {
  MinisignKeys other;
  const auto verified = verify_minisign(key_, other.sign(package_), package_);
  ASSERT_FALSE(verified);
  // The public-key file's comment names the id the way minisign prints it.
  const std::string file = unbase64(keys_.pubkey());
  const std::size_t id_at = file.find("public key ") + 11;
  const std::string own_id = file.substr(id_at, file.find('\n', id_at) - id_at);
  EXPECT_EQ(key_id_text(key_.id), own_id);
  EXPECT_THAT(verified.error(), ::testing::EndsWith(", not " + own_id + ")"));
  // An id whose top byte is small loses its leading zero, as in minisign's own output.
  EXPECT_EQ(key_id_text({0x22, 0x76, 0x0B, 0x1A, 0x3D, 0x76, 0x10, 0x02}), "210763D1A0B7622");
}

}  // namespace
}  // namespace quobe::tracker
