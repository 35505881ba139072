// The web service's replies that the tracker reads, from any bytes: the pairing's start and poll,
// the verdict on an uploaded job and the account. The same body is offered to each reader.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/pairing.hpp"

namespace {

using quobe::fuzz::check;

void check_text(const std::string& text) { check(quobe::json::valid_utf8(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quobe::tracker;
  const std::string_view body = quobe::fuzz::text_of(data, size);

  if (const auto start = quobe::json::parse<PairStart>(body)) {
    check_text(start->device_code);
    check_text(start->user_code);
    check_text(start->verification_url);
  }
  if (const auto poll = quobe::json::parse<PairPoll>(body)) {
    if (poll->answer == PairPoll::Answer::approved) {
      check_text(poll->login.token);
      check_text(poll->login.driver_name);
    }
  }
  if (const auto verdict = quobe::json::parse<JobAccepted>(body)) {
    check_text(verdict->id);
    check_text(verdict->status);
  }
  if (const auto account = quobe::json::parse<nlohmann::json>(body)) {
    (void)profile_from_reply(*account);
  }
  return 0;
}
