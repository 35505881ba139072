/*
 * Checks that api_base takes its address from QUOBE_API_URL in a fake environment with every
 * trailing slash removed. It falls back to config::service_base() when the variable is unset or
 * not UTF-8. It also checks that testing_base and the two client settings are fixed values.
 */
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quobe/config/config.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/tracker/api_client.hpp"

namespace {

using quobe::tracker::api_base;

struct BaseCase {
  const char* name;
  std::optional<std::string> value;  // QUOBE_API_URL; none: not set
  // "<default>" is a marker that the test body swaps for config::service_base(), so no case
  // repeats the built-in address.
  std::string expected;              // "<default>": the built-in address
};

// gtest prints only the case name for a failing parameter, not its raw bytes.
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class ApiBase : public testing::TestWithParam<BaseCase> {};

TEST_P(ApiBase, TakesTheVariableWithoutTrailingSlashes) {
  const BaseCase& c = GetParam();
  // The variable is added only when the case gives one, so std::nullopt exercises the unset path.
  std::map<std::string, std::string> vars{{"HOME", "/home/driver"}};
  if (c.value) vars["QUOBE_API_URL"] = *c.value;
  const std::string expected =
      c.expected == "<default>" ? std::string(quobe::config::service_base()) : c.expected;
  EXPECT_EQ(api_base(quobe::test::fake_environment(vars)), expected);
}

// An empty value stays empty and "///" becomes "", so every trailing slash goes, not just one;
// only the non-UTF-8 value falls back to the built-in address.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiBase,
    testing::Values(
        BaseCase{"Unset", std::nullopt, "<default>"},
        BaseCase{"Plain", "https://staging.quobe.example", "https://staging.quobe.example"},
        BaseCase{"TwoTrailingSlashes", "https://staging.quobe.example//", "https://staging.quobe.example"},
        BaseCase{"PathKept", "http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base"},
        BaseCase{"Empty", "", ""},
        BaseCase{"SlashesOnly", "///", ""},
        BaseCase{"NotUtf8", std::string("https://quobe.example/\xFF\xFE"), "<default>"},
        // Taken as it stands otherwise: no trimming, no check of the address.
        BaseCase{"SpacesKept", " https://x.example ", " https://x.example "}),
    [](const testing::TestParamInfo<BaseCase>& p) { return p.param.name; });

TEST(TestingBase, IsFixedWhateverTheEnvironmentSays) {
  EXPECT_EQ(quobe::tracker::testing_base(), quobe::config::testing_base());
  EXPECT_EQ(quobe::tracker::testing_base().rfind("https://", 0), 0u);
  EXPECT_NE(quobe::tracker::testing_base().back(), '/');
}

TEST(ClientSettings, NameTheProgramAndItsTimeOuts) {
  const auto api = quobe::tracker::api_client_settings();
  const auto testing = quobe::tracker::testing_client_settings();
  EXPECT_EQ(api.user_agent, "Quobe/0.7.1");
  EXPECT_EQ(testing.user_agent, "Quobe/0.7.1");
  EXPECT_EQ(api.timeout, std::chrono::seconds(15));
  EXPECT_EQ(testing.timeout, std::chrono::seconds(10));
}

}  // namespace
