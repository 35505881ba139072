#include "quobe/platform/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quobe::platform {
namespace {

std::optional<std::string> decoded_text(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, ReadsEachLengthOfTheLastGroup) {
  const struct {
    std::string_view text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_text(c.text), c.bytes) << c.text;
}

// Each of these would read as some bytes to a lenient reader; a key or a signature written so was
// not written by minisign.
TEST(Base64, RefusesAnythingButTheOneWayOfWritingTheBytes) {
  for (const std::string_view text : {
           "Zg",         // padding left out
           "Zg=",        // too little padding
           "Zg===",      // too much
           "Zm9v=",      // padding after a whole group
           "Zh==",       // bits set that the last byte does not use
           "Zm9=",
           "Z",          // one character cannot end a text
           "Z===",
           "Zm 9v",      // white space
           "Zm9v\n",
           "Zg==Zg==",   // more after the padding
           "-_8=",       // the web-address alphabet
           "Zm9v!",
       }) {
    EXPECT_EQ(decode_base64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace quobe::platform
