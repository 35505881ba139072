// Downloads: the body goes to the caller's sink piece by piece, bounded by what the server
// announced, by the caller's cap and time limit, under the same address rules as every request.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/test/web_service.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {
namespace {

using quobe::test::ScriptedReply;
using quobe::test::WebService;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

// What the sink was handed.
struct Received {
  // Every chunk joined in the order the sink got it, compared with the scripted body or checked
  // against the cap.
  std::string body;
  // One entry per sink call: the size the server announced, or empty when none was, as with a
  // chunked reply.
  std::vector<std::optional<std::uint64_t>> announced;
};

using Result = tl::expected<std::uint16_t, DownloadError>;
using Kind = DownloadError::Kind;

// Each test owns one scripted web service and one client, and reads after each download what its
// sink was handed from received_.
class DownloadTest : public ::testing::Test {
 protected:
  // Scripts the reply for GET /file and downloads it; the default cap 1 << 20 is 1048576 bytes.
  Result fetch(ScriptedReply reply, std::uint64_t max_bytes = 1 << 20, bool keep_going = true) {
    service_.set_reply("GET", "/file", std::move(reply));
    return fetch_from(service_.base() + "/file", max_bytes, keep_going);
  }
  Result fetch_from(std::string address, std::uint64_t max_bytes = 1 << 20, bool keep_going = true) {
    return block_on(download(client_, request(std::move(address), max_bytes, keep_going)));
  }
  DownloadRequest request(std::string address, std::uint64_t max_bytes = 1 << 20, bool keep_going = true) {
    // Cleared for each request, so each case of a loop sees only its own chunks.
    received_ = {};
    return DownloadRequest{std::move(address), max_bytes,
                           [this, keep_going](std::string_view chunk, std::optional<std::uint64_t> announced) {
                             received_.body.append(chunk);
                             received_.announced.push_back(announced);
                             // False asks the download to stop; the stopped-by-the-caller case
                             // expects that to fail as unreadable.
                             return keep_going;
                           }};
  }

  WebService service_;
  HttpClient client_ = build_http_client(api_client_settings()).value();
  Received received_;
};

TEST_F(DownloadTest, HandsTheBodyOverWithTheAnnouncedSize) {
  const std::string body(70000, 'x');
  // With no Content-Length added, the service announces the whole body's 70000 bytes, so every
  // chunk the sink gets carries that size.
  ASSERT_EQ(fetch(ScriptedReply(200, body)), 200);
  EXPECT_EQ(received_.body, body);
  EXPECT_THAT(received_.announced, Each(Optional(70000u)));

  ASSERT_EQ(fetch(ScriptedReply(200, body).chunked(1000)), 200);
  EXPECT_EQ(received_.body, body);
  // Chunked in pieces of 1000, the reply announces no size, so every entry is empty.
  EXPECT_THAT(received_.announced, Each(std::optional<std::uint64_t>()));
}

TEST_F(DownloadTest, GivesTheStatusOfAFailureWithoutItsBody) {
  // A failing status comes back as a success value, not as a DownloadError.
  EXPECT_EQ(fetch(ScriptedReply(404, "not here")), 404);
  EXPECT_EQ(fetch(ScriptedReply(500, std::string(50000, 'e')).chunked(100)), 500);
  // Checks only the 500 reply, since received_ was reset for it: none of its 50000 bytes reached
  // the sink.
  EXPECT_THAT(received_.body, IsEmpty());
}

TEST_F(DownloadTest, FailsOnABodyThatDisagreesWithItsLimits) {
  const std::string body(200, 'x');
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::uint64_t max_bytes;
    bool keep_going;
    Kind kind;
    std::string error;
  };
  // The 200-byte body comes in 50-byte pieces against a wrong Content-Length or a 120-byte cap, or
  // whole against that cap, a refusing sink, or cut short.
  const std::vector<Case> cases{
      {"more than announced", ScriptedReply(200, body).chunked(50).with_header("Content-Length", "100"), 1000, true,
       Kind::unreadable, "the server sent more than the 100 bytes it announced"},
      {"less than announced", ScriptedReply(200, body).chunked(50).with_header("Content-Length", "300"), 1000, true,
       Kind::unreadable, "the download ended after 200 of the 300 bytes announced"},
      {"past the cap", ScriptedReply(200, body).chunked(50), 120, true, Kind::too_large,
       "the download went past the 120 bytes allowed"},
      {"announced past the cap", ScriptedReply(200, body), 120, true, Kind::too_large,
       "the server announced 200 bytes, more than the 120 allowed"},
      {"stopped by the caller", ScriptedReply(200, body), 1000, false, Kind::unreadable, "the download was stopped"},
      {"cut short", ScriptedReply(200, body).cut_short(), 1000, true, Kind::unreadable, ""},
  };
  for (const Case& c : cases) {
    const auto result = fetch(c.reply, c.max_bytes, c.keep_going);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    // The cut-short case expects the empty string, which every detail contains, so there only its
    // kind is checked.
    EXPECT_THAT(result.error().detail, HasSubstr(c.error)) << c.name;
    // Nothing past the cap reached the sink; against the 1000-byte caps a 200-byte body always
    // passes, so this bites only with 120.
    EXPECT_LE(received_.body.size(), c.max_bytes) << c.name;
  }
}

// A server that sends a byte now and then keeps the low-speed check happy for ever; the time limit
// ends it. What has come buys time at the given rate; a size announced, right or wrong, buys none.
TEST_F(DownloadTest, ATrickleEndsAtTheTimeLimit) {
  // Four bytes every 100 ms is 40 bytes a second, so the 400 bytes would take 10 s, far past the
  // limits below.
  const ScriptedReply trickle = ScriptedReply(200, std::string(400, 't')).trickled(4, std::chrono::milliseconds(100));
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::uint64_t bytes_per_second;
    std::string error;  // "" when it comes whole
  };
  // The expected messages show a rate stretching the 1 s allowance to 2 s, with or without an
  // announced size, while rate 0 keeps it at 1 s.
  const std::vector<Case> cases{
      {"a fixed limit", trickle, 0, "the download took longer than the 1 s allowed"},
      {"no size announced", trickle, 1000, "the download took longer than the 2 s allowed"},
      {"the size announced", ScriptedReply(trickle).with_header("Content-Length", "400"), 200,
       "the download took longer than the 2 s allowed"},
      {"a size announced far larger than what comes", ScriptedReply(trickle).with_header("Content-Length", "1000"), 200,
       "the download took longer than the 2 s allowed"},
      // 800 bytes in 2 s: at 200 bytes a second they buy the time they take.
      {"a steady download", ScriptedReply(200, std::string(800, 's')).trickled(40, std::chrono::milliseconds(100)), 200,
       ""},
  };
  for (const Case& c : cases) {
    service_.set_reply("GET", "/file", c.reply);
    // A cap of 1000 exceeds every body here, so only the time limit can end these downloads.
    DownloadRequest r = request(service_.base() + "/file", 1000);
    r.time_limit = std::chrono::seconds(1);
    r.bytes_per_second = c.bytes_per_second;
    const auto result = block_on(download(client_, std::move(r)));
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name;
      EXPECT_EQ(received_.body.size(), 800u) << c.name;
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), (DownloadError{Kind::timed_out, c.error})) << c.name;
    // At 40 bytes a second the trickle has sent about 80 bytes or fewer when the limit ends it,
    // well under 400.
    EXPECT_LT(received_.body.size(), 400u) << c.name;
  }
}

// The remote address is refused before any connection, so the service sees only the 302 request,
// and the redirect's target is never fetched.
TEST_F(DownloadTest, FollowsTheRulesOfEveryRequest) {
  // No plain http but to this machine, and no redirect followed.
  const auto remote = fetch_from("http://quobe.test/file");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().kind, Kind::unreachable);
  EXPECT_THAT(remote.error().detail, HasSubstr("refused to send to http://quobe.test"));
  EXPECT_EQ(fetch(ScriptedReply(302, "").with_header("Location", service_.base() + "/other")), 302);
  EXPECT_EQ(service_.requests().size(), 1u);
}

}  // namespace
}  // namespace quobe::tracker
