#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/platform/shared_library.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using quobe::test::RecordedRequest;
using quobe::test::ScriptedReply;
using quobe::test::WebService;
using quobe::tracker::ApiError;
using quobe::tracker::ApiReply;
using quobe::tracker::ApiRequest;
using quobe::tracker::ApiResult;
using quobe::tracker::ApiTarget;
using quobe::tracker::block_on;
using quobe::tracker::HttpMethod;
using quobe::tracker::JobAccepted;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* me_path = "/api/v1/tracker/me";
constexpr const char* jobs_path = "/api/v1/tracker/jobs";

quobe::tracker::HttpClient make_client(std::chrono::milliseconds timeout = 10s) {
  auto settings = quobe::tracker::api_client_settings();
  settings.timeout = timeout;
  auto client = quobe::tracker::build_http_client(settings);
  if (!client) throw std::runtime_error(client.error());
  return *client;
}

class ClientTest : public testing::Test {
 protected:
  ApiTarget target(std::string base) const { return ApiTarget{std::move(base), client_}; }
  ApiTarget target() const { return target(service_.base()); }

  ApiResult<ApiReply> get_me(std::optional<std::string> token = "tok-1") {
    return block_on(quobe::tracker::send_request(
        target(), ApiRequest{HttpMethod::get, me_path, std::move(token), std::nullopt}));
  }
  ApiResult<JobAccepted> post_job(std::string body = R"({"client_job_id":"c1"})",
                                  std::optional<std::string> token = "tok-1") {
    return block_on(quobe::tracker::post_job(target(), std::move(token), std::move(body)));
  }

  WebService service_;
  quobe::tracker::HttpClient client_ = make_client();
};

TEST_F(ClientTest, SendsTheUserAgentAndTheBearerTokenButNoBodyHeadersOnGet) {
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{"name":"Anna"}})"));
  auto reply = get_me("tok-1");
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"driver":{"name":"Anna"}})");

  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, me_path);
  EXPECT_EQ(sent[0].header("User-Agent"), "Quobe/0.7.1");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("Content-Type"), std::nullopt);
  EXPECT_EQ(sent[0].body, "");
}

TEST_F(ClientTest, PostsJsonWithItsContentTypeAndNoAuthorizationWithoutAToken) {
  service_.push("POST", "/api/v1/tracker/pair/start", ScriptedReply(200, "{}"));
  // Added in this order, sent in byte order of the keys, at every depth, without white space.
  nlohmann::json body;
  body["device_name"] = "RIG-01";
  body["app_version"] = "0.7.1";
  body["nested"] = {{"zeta", 1}, {"Alpha", true}, {"alpha", nullptr}};
  auto reply = block_on(quobe::tracker::post_json(target(), "/api/v1/tracker/pair/start",
                                                  std::nullopt, body));
  ASSERT_TRUE(reply) << reply.error().text();

  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("User-Agent"), "Quobe/0.7.1");
  EXPECT_EQ(sent[0].body,
            R"({"app_version":"0.7.1","device_name":"RIG-01","nested":{"Alpha":true,"alpha":null,"zeta":1}})");
}

TEST_F(ClientTest, PostsAJobBodyAsGivenWithTheToken) {
  service_.push("POST", jobs_path, ScriptedReply(201, R"({"id":"j1","status":"verified","flag_reasons":[]})"));
  // Larger than the size at which libcurl would otherwise wait for "100 Continue".
  const std::string body = R"({"client_job_id":"c1","route":")" + std::string(4000, 'r') + R"("})";
  auto verdict = post_job(body, "tok-9");
  ASSERT_TRUE(verdict) << verdict.error().text();
  EXPECT_EQ(verdict->id, "j1");

  const auto sent = service_.requests(std::string("POST"), jobs_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, body);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Expect"), std::nullopt);
}

TEST_F(ClientTest, UploadsAJobAsItsCompactRecord) {
  service_.push("POST", jobs_path, ScriptedReply(200, R"({"id":"j7","status":"verified","flag_reasons":[]})"));
  quobe::telemetry::JobUpload upload;
  upload.client_job_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  upload.started_at = "2026-03-01T10:00:00.000Z";
  upload.finished_at = "2026-03-01T11:30:00.250Z";
  upload.multiplayer = true;
  upload.promods = true;
  auto& job = upload.job;
  job.game = quobe::telemetry::Game::ats;
  job.job = {"Reno", "Elko", "Wal", "Bit", "Planks", 12000.5, 468, 45210,
             quobe::telemetry::JobKind::cargo, std::nullopt};
  job.status = quobe::telemetry::JobStatus::delivered;
  job.driven_km = 470.25;
  job.odometer_start_km = 1000;
  job.odometer_end_km = 1470.25;
  job.max_speed_kmh = 104.5;
  job.cargo_damage = 0.01;
  job.started_at_ms = 0;
  job.finished_at_ms = 5400250;
  job.revenue = 45210;
  job.events = {{60000, quobe::telemetry::Fine{"speeding", 250}}};
  job.route = {{1.5, -2}, {3, 4.25}};

  auto verdict = block_on(
      quobe::tracker::post_job(target(), std::string("tok-1"), quobe::tracker::job_body(upload)));
  ASSERT_TRUE(verdict) << verdict.error().text();
  EXPECT_EQ(verdict->id, "j7");
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, jobs_path);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].body,
            R"({"client_job_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
            R"("started_at":"2026-03-01T10:00:00.000Z","finished_at":"2026-03-01T11:30:00.250Z",)"
            R"("multiplayer":true,"promods":true,"job":{"game":"ats",)"
            R"("job":{"source_city":"Reno","destination_city":"Elko","source_company":"Wal",)"
            R"("destination_company":"Bit","cargo":"Planks","cargo_mass_kg":12000.5,)"
            R"("planned_distance_km":468.0,"income":45210,"kind":"cargo"},)"
            R"("status":"delivered","driven_km":470.25,"odometer_start_km":1000.0,)"
            R"("odometer_end_km":1470.25,"max_speed_kmh":104.5,"cargo_damage":0.01,)"
            R"("started_at_ms":0,"finished_at_ms":5400250,"revenue":45210,)"
            R"("events":[{"at_ms":60000,"type":"fine","offence":"speeding","amount":250}],)"
            R"("route":[[1.5,-2.0],[3.0,4.25]]}})");
}

// Each status class, and what the caller sees of it.
struct StatusCase {
  const char* name;
  ScriptedReply reply;
  std::optional<ApiError::Kind> kind;  // none: the reply comes back
  std::string text;                    // the error's display form
};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusMapping : public ClientTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMapping, GivesTheVariantAndItsText) {
  const StatusCase& c = GetParam();
  service_.push("GET", me_path, c.reply);
  auto reply = get_me();
  if (!c.kind) {
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->status, c.reply.status);
    EXPECT_EQ(reply->body, c.reply.body);
    return;
  }
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, *c.kind);
  EXPECT_EQ(reply.error().text(), c.text);
  // Redirects are not followed: the one request is all the service saw.
  EXPECT_EQ(service_.requests().size(), 1u);
}

const std::string e_acute = "\xC3\xA9";

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMapping,
    testing::Values(
        StatusCase{"Ok", ScriptedReply(200, "[1]"), std::nullopt, ""},
        StatusCase{"Created", ScriptedReply(201, "{}"), std::nullopt, ""},
        StatusCase{"NoContent", ScriptedReply(204, ""), std::nullopt, ""},
        StatusCase{"Unauthorized", ScriptedReply(401, "whatever"), ApiError::Kind::unlinked,
                   "this tracker isn't linked to an account, or it was unlinked on the website"},
        // 1000 two-byte characters: the text keeps 300 characters, 600 bytes.
        StatusCase{"NotFoundLongBody", ScriptedReply(404, repeat(e_acute, 1000)),
                   ApiError::Kind::rejected,
                   "the server rejected the request (404 Not Found: " + repeat(e_acute, 300) + ")"},
        StatusCase{"UnprocessableEntity", ScriptedReply(422, R"({"error":"bad route"})"),
                   ApiError::Kind::rejected,
                   R"(the server rejected the request (422 Unprocessable Entity: {"error":"bad route"}))"},
        StatusCase{"BrokenUtf8InRefusal", ScriptedReply(400, "bad \xFF byte"),
                   ApiError::Kind::rejected,
                   "the server rejected the request (400 Bad Request: bad \xEF\xBF\xBD byte)"},
        StatusCase{"UnknownClientError", ScriptedReply(499, "x"), ApiError::Kind::rejected,
                   "the server rejected the request (499 <unknown status code>: x)"},
        StatusCase{"UnreadableRefusal", ScriptedReply(403, "forbidden, and more").cut_short(),
                   ApiError::Kind::rejected, "the server rejected the request (403 Forbidden: )"},
        StatusCase{"ServiceUnavailable", ScriptedReply(503, "down"), ApiError::Kind::server,
                   "Quobe had a server error (503)"},
        StatusCase{"RedirectNotFollowed",
                   ScriptedReply(302, "").with_header("Location", "/api/v1/tracker/jobs"),
                   ApiError::Kind::server, "Quobe had a server error (302)"}),
    [](const testing::TestParamInfo<StatusCase>& p) { return p.param.name; });

// Setup stops the program with the client's error as it stands.
TEST(BuildHttpClient, AFailureReadsAsTheFatalErrorOfSetup) {
  auto settings = quobe::tracker::api_client_settings();
  settings.timeout = 0ms;
  auto client = quobe::tracker::build_http_client(settings);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), "HTTP client config is valid: the time-out must be above zero");
}

// Whether building a client leaves the HTTP library out of the process, and the first request,
// answered, brings it in.
bool http_library_waits_for_the_first_request() {
  const std::string library(quobe::tracker::http_library());
  WebService service;
  service.push("GET", me_path, ScriptedReply(200, "{}"));
  const ApiTarget target{service.base(), make_client()};
  const bool loaded_by_build = quobe::platform::SharedLibrary::in_process(library);
  const auto reply = block_on(quobe::tracker::send_request(
      target, ApiRequest{HttpMethod::get, me_path, std::nullopt, std::nullopt}));
  const bool answered = reply && reply->status == 200;
  return !loaded_by_build && answered && quobe::platform::SharedLibrary::in_process(library);
}

// The program links no HTTP library: its clients are built at start, on the way to the tray
// icon, and the library (with the thirty-odd it brings) comes with the first request.
TEST(BuildHttpClient, LeavesTheHttpLibraryToTheFirstRequest) {
  // A process of its own, which no other test has sent a request from.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(http_library_waits_for_the_first_request() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(ClientTest, AStoppedServiceIsUnreachable) {
  service_.stop();
  auto reply = get_me();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ApiError::Kind::unreachable);
  EXPECT_THAT(reply.error().text(), StartsWith("couldn't reach Quobe: "));
  EXPECT_GT(reply.error().detail.size(), 0u);
  // The same failure reads the same at every try: no elapsed time in it.
  EXPECT_THAT(reply.error().detail, Not(testing::ContainsRegex("after [0-9]+ ms")));
}

TEST_F(ClientTest, ASlowReplyRunsIntoTheTimeOut) {
  service_.push("GET", me_path, ScriptedReply(200, "{}").held());
  client_ = make_client(300ms);
  auto reply = get_me();
  service_.release_held();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, ApiError::Kind::unreachable);
  EXPECT_THAT(reply.error().text(), StartsWith("couldn't reach Quobe: "));
  EXPECT_THAT(reply.error().detail, Not(testing::ContainsRegex("after [0-9]+ milliseconds")));
  // Nor how much of the reply had come, which differs from one try to the next.
  EXPECT_THAT(reply.error().detail, Not(HasSubstr("bytes received")));
}

TEST_F(ClientTest, ABodyCutShortIsUnreadableButItsStatusStillCounts) {
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{}})").cut_short());
  auto reply = get_me();
  ASSERT_TRUE(reply) << reply.error().text();
  ASSERT_TRUE(reply->body_error.has_value());
  auto body = quobe::tracker::reply_body(*reply);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, ApiError::Kind::unreachable);
  EXPECT_THAT(body.error().text(), StartsWith("couldn't reach Quobe: "));
}

TEST_F(ClientTest, AnOversizedBodyIsRefusedRatherThanKept) {
  // 16 MiB take more than the usual ten seconds under ThreadSanitizer on a busy machine.
  client_ = make_client(60s);
  service_.push("GET", me_path, ScriptedReply(200, std::string((16u << 20) + 1, ' ')));
  auto reply = get_me();
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_TRUE(reply->body.empty());
  auto body = quobe::tracker::reply_body(*reply);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "couldn't reach Quobe: the reply is larger than 16 MiB");
}

// The replies of POST /jobs: what is a verdict, and what leaves the job queued as unreachable.
struct VerdictCase {
  const char* name;
  ScriptedReply reply;
  std::optional<JobAccepted> expected;  // none: Unreachable
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class JobVerdict : public ClientTest, public testing::WithParamInterface<VerdictCase> {};

TEST_P(JobVerdict, IsReadStrictly) {
  const VerdictCase& c = GetParam();
  service_.push("POST", jobs_path, c.reply);
  auto verdict = post_job();
  if (c.expected) {
    ASSERT_TRUE(verdict) << verdict.error().text();
    EXPECT_EQ(*verdict, *c.expected);
    return;
  }
  ASSERT_FALSE(verdict) << "read as a verdict";
  EXPECT_EQ(verdict.error().kind, ApiError::Kind::unreachable);
  EXPECT_THAT(verdict.error().text(), StartsWith("couldn't reach Quobe: "));
  // The JSON reader's own words (which name the record) are never shown.
  EXPECT_THAT(verdict.error().text(), Not(HasSubstr("struct")));
}

JobAccepted minimal() { return JobAccepted{"j1", "verified", {}, std::nullopt, std::nullopt, {}}; }

JobAccepted full() {
  return JobAccepted{"j2",
                     "flagged",
                     {"speed", "route"},
                     quobe::tracker::RankUp{"Veteran", std::nullopt},
                     quobe::tracker::FlagInfo{{"too fast"}, "a reviewer looks at it", "drive slower"},
                     {{"a1", "First Delivery", "Deliver a job"}, {"a2", "", ""}}};
}

ScriptedReply ok(int status, std::string body) { return ScriptedReply(status, std::move(body)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JobVerdict,
    testing::Values(
        VerdictCase{"Minimal", ok(200, R"({"id":"j1","status":"verified","flag_reasons":[]})"), minimal()},
        VerdictCase{"CreatedWithSpaceAround",
                    ok(201, " \n{\"flag_reasons\":[],\"status\":\"verified\",\"id\":\"j1\"}\n "), minimal()},
        VerdictCase{"NullsAreNone",
                    ok(200, R"({"id":"j1","status":"verified","flag_reasons":[],"rank_up":null,"flag":null})"),
                    minimal()},
        VerdictCase{"FullWithExtraKeysEverywhere",
                    ok(200, R"({"id":"j2","extra":{"deep":[1,2]},"status":"flagged",)"
                            R"("flag_reasons":["speed","route"],)"
                            R"("rank_up":{"rank":"Veteran","previous":null,"level":4},)"
                            R"("flag":{"notes":["too fast"],"next":"a reviewer looks at it","fix":"drive slower","x":1},)"
                            R"("achievements":[{"id":"a1","title":"First Delivery","description":"Deliver a job","icon":"i"},)"
                            R"({"id":"a2","title":"","description":""}]})"),
                    full()},
        VerdictCase{"EmptyIdAndUnknownStatusAccepted",
                    ok(200, R"({"id":"","status":"weird","flag_reasons":["x"]})"),
                    JobAccepted{"", "weird", {"x"}, std::nullopt, std::nullopt, {}}},
        VerdictCase{"MissingFlagReasons", ok(200, R"({"id":"j1","status":"verified"})"), std::nullopt},
        VerdictCase{"AchievementsNull",
                    ok(200, R"({"id":"j1","status":"verified","flag_reasons":[],"achievements":null})"),
                    std::nullopt},
        VerdictCase{"HtmlPage", ScriptedReply(200, "<html><body>Maintenance</body></html>").typed("text/html"),
                    std::nullopt},
        VerdictCase{"Garbage", ScriptedReply::garbage(), std::nullopt},
        VerdictCase{"EmptyBody", ok(200, ""), std::nullopt},
        VerdictCase{"TopLevelArray", ok(200, R"([{"id":"j1","status":"verified","flag_reasons":[]}])"),
                    std::nullopt},
        VerdictCase{"TextAfterTheObject",
                    ok(200, R"({"id":"j1","status":"verified","flag_reasons":[]} {})"), std::nullopt},
        VerdictCase{"KeyTwice",
                    ok(200, R"({"id":"j1","id":"j2","status":"verified","flag_reasons":[]})"), std::nullopt},
        VerdictCase{"WrongType", ok(200, R"({"id":7,"status":"verified","flag_reasons":[]})"), std::nullopt},
        VerdictCase{"RankUpWithoutRank",
                    ok(200, R"({"id":"j1","status":"verified","flag_reasons":[],"rank_up":{"previous":"A"}})"),
                    std::nullopt},
        VerdictCase{"FlagWithoutNext",
                    ok(200, R"({"id":"j1","status":"flagged","flag_reasons":[],"flag":{"notes":[]}})"),
                    std::nullopt},
        VerdictCase{"AchievementWithoutTitle",
                    ok(200, R"({"id":"j1","status":"verified","flag_reasons":[],)"
                            R"("achievements":[{"id":"a","description":"d"}]})"),
                    std::nullopt},
        VerdictCase{"BodyCutShort",
                    ScriptedReply(200, R"({"id":"j1","status":"verified","flag_reasons":[]})").cut_short(),
                    std::nullopt}),
    [](const testing::TestParamInfo<VerdictCase>& p) { return p.param.name; });

TEST_F(ClientTest, AnUndecodableVerdictSaysSoWhileACutBodySaysWhatTheTransportSaw) {
  service_.push("POST", jobs_path, ok(200, "<html></html>"));
  service_.push("POST", jobs_path, ScriptedReply(200, R"({"id":"j1","status":"verified","flag_reasons":[]})").cut_short());
  auto undecodable = post_job();
  auto cut = post_job();
  ASSERT_FALSE(undecodable);
  ASSERT_FALSE(cut);
  EXPECT_EQ(undecodable.error().detail, quobe::tracker::undecodable_reply_text());
  EXPECT_NE(cut.error().detail, quobe::tracker::undecodable_reply_text());
}

// Where requests may go. The login never travels in the clear: http is only for this machine.
struct AddressCase {
  const char* name;
  std::string base;  // "{port}" stands for the fake service's port
  bool reaches_service;
  bool refused_as_insecure;
  std::string path_seen = me_path;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class Addresses : public ClientTest, public testing::WithParamInterface<AddressCase> {};

TEST_P(Addresses, AreCheckedBeforeAnythingIsSent) {
  const AddressCase& c = GetParam();
  service_.set_default(ok(200, "{}"));
  std::string base = c.base;
  if (auto at = base.find("{port}"); at != std::string::npos) {
    base.replace(at, 6, std::to_string(service_.port()));
  }
  auto reply = block_on(quobe::tracker::send_request(
      target(base), ApiRequest{HttpMethod::get, me_path, "secret-token", std::nullopt}));
  EXPECT_EQ(reply.has_value(), c.reaches_service) << (reply ? "" : reply.error().text());
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), c.reaches_service ? 1u : 0u);
  if (c.reaches_service) {
    EXPECT_EQ(sent[0].path, c.path_seen);
  }
  if (!reply) {
    EXPECT_EQ(reply.error().kind, ApiError::Kind::unreachable);
    EXPECT_EQ(reply.error().text().find("only over https") != std::string::npos,
              c.refused_as_insecure)
        << reply.error().text();
    EXPECT_THAT(reply.error().text(), Not(HasSubstr("secret-token")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Addresses,
    testing::Values(
        AddressCase{"LoopbackIp", "http://127.0.0.1:{port}", true, false},
        AddressCase{"Localhost", "http://localhost:{port}", true, false},
        AddressCase{"UpperCase", "HTTP://LOCALHOST:{port}", true, false},
        AddressCase{"PathPrefixKept", "http://127.0.0.1:{port}/v2", true, false, "/v2/api/v1/tracker/me"},
        // Allowed, but nobody listens there: refused by the system, not by the rule.
        AddressCase{"OtherLoopbackIp", "http://127.0.0.2:{port}", false, false},
        AddressCase{"Ipv6Loopback", "http://[::1]:{port}", false, false},
        AddressCase{"PlainHttpElsewhere", "http://quobe.example", false, true},
        AddressCase{"LookalikeHost", "http://127.0.0.1.quobe.example:{port}", false, true},
        AddressCase{"LocalhostSubdomainOfOther", "http://localhost.quobe.example", false, true},
        AddressCase{"PrivateNetwork", "http://192.168.1.10:{port}", false, true},
        AddressCase{"FileScheme", "file:///etc", false, true},
        AddressCase{"Empty", "", false, false},
        AddressCase{"NotAnAddress", "quobe", false, false}),
    [](const testing::TestParamInfo<AddressCase>& p) { return p.param.name; });

TEST_F(ClientTest, ATokenThatCannotGoIntoAHeaderIsNeverSent) {
  service_.set_reply("GET", me_path, ok(200, "{}"));
  for (std::string token : {std::string("abc\nX-Injected: 1"), std::string("abc\r"),
                            std::string("ab\tc"), std::string("ab\x7F" "c"), std::string("a\0b", 3)}) {
    auto reply = get_me(token);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ApiError::Kind::unreachable);
    EXPECT_THAT(reply.error().text(), Not(HasSubstr("abc")));
  }
  EXPECT_EQ(service_.requests().size(), 0u);
  // A token of printable characters (bytes above 0x7F included) goes out as it stands.
  auto fine = get_me("tok-\xC3\xA9");
  ASSERT_TRUE(fine) << fine.error().text();
  ASSERT_EQ(service_.requests().size(), 1u);
}

// A refusal that repeats the login, or a piece of it: the text the caller shows carries
// "[login hidden]" in its place, whichever way the service wrote the echo.
struct EchoCase {
  const char* name;
  std::string token;
  std::string body;      // of a 422 reply
  std::string expected;  // what the refusal's text keeps of the body
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class LoginEcho : public ClientTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(LoginEcho, IsHiddenInTheRefusal) {
  const EchoCase& c = GetParam();
  service_.push("GET", me_path, ScriptedReply(422, c.body).typed("text/plain"));
  auto reply = get_me(c.token);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(),
            "the server rejected the request (422 Unprocessable Entity: " + c.expected + ")");
}

const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, beyond the first plane
const std::string long_token = "tok-5ecret-anna-1234";

INSTANTIATE_TEST_SUITE_P(
    Forms, LoginEcho,
    testing::Values(
        EchoCase{"AsItStands", "tok-5ecret", "bad token tok-5ecret, twice: tok-5ecret",
                 "bad token [login hidden], twice: [login hidden]"},
        EchoCase{"AsTheHeaderItCameIn", "tok-5ecret", "Authorization: Bearer tok-5ecret\r\n",
                 "Authorization: Bearer [login hidden]\r\n"},
        EchoCase{"JsonEscapedSlash", "tok/5ecret", R"({"token":"tok\/5ecret"})",
                 R"({"token":"[login hidden]"})"},
        EchoCase{"JsonUnicodeEscapesInEitherCase", "tok-5e", R"({"t":"\u0074\u006F\u006b-5\u0065"})",
                 R"({"t":"[login hidden]"})"},
        EchoCase{"JsonQuoteAndBackslash", "to\"k\\5", R"({"t":"to\"k\\5"})", R"({"t":"[login hidden]"})"},
        EchoCase{"JsonSurrogatePair", "k" + e_acute + grinning, R"({"t":"k\u00e9\ud83d\ude00"})",
                 R"({"t":"[login hidden]"})"},
        EchoCase{"PercentEncoded", "tok/5 " + e_acute, "token=tok%2f5+%C3%A9&x=1",
                 "token=[login hidden]&x=1"},
        EchoCase{"PercentSignInTheToken", "50%25", "raw 50%25, encoded 50%2525.",
                 "raw [login hidden], encoded [login hidden]."},
        EchoCase{"HtmlReferences", "a&b</c", "<p>a&amp;b&lt;&#47;&#x63;</p>", "<p>[login hidden]</p>"},
        EchoCase{"FirstCharacterAsAnHtmlReference", "tok-5ecret", "x &#116;ok-5ecret y",
                 "x [login hidden] y"},
        EchoCase{"FirstCharacterPercentEncoded", "tok-5ecret", "t=%74ok-5ecret&x=1", "t=[login hidden]&x=1"},
        EchoCase{"LeadingSpaceAsPlus", " tok-5ecret", "t=+tok-5ecret&x=1", "t=[login hidden]&x=1"},
        EchoCase{"Prefix", long_token, "token tok-5ecret-a... is not valid", "token [login hidden]... is not valid"},
        EchoCase{"EscapedPrefix", long_token, R"({"t":"tok\u002d5ecret..."})", R"({"t":"[login hidden]..."})"},
        EchoCase{"Suffix", long_token, "token ...ecret-anna-1234 is not valid", "token ...[login hidden] is not valid"},
        EchoCase{"SplitByALineFeed", long_token, "token tok-5ecret-\nanna-1234\nis not valid",
                 "token [login hidden]\nis not valid"},
        EchoCase{"SplitByAnEscapedLineFeed", long_token, R"({"t":"tok-5ecret-\nanna-1234"})",
                 R"({"t":"[login hidden]"})"},
        EchoCase{"PiecesOneAfterTheOther", long_token, "tok-5ecret-atok-5ecret-anna-1234!", "[login hidden]!"},
        EchoCase{"PiecesApart", long_token, "tok-5ecret and anna-1234", "[login hidden] and [login hidden]"},
        EchoCase{"AShortLoginOnlyWhole", "tok-5e", "tok-5e and tok-5 and ok-5e", "[login hidden] and tok-5 and ok-5e"},
        EchoCase{"AShortPieceOrAnotherTextIsNoEcho", "tok-5ecret", "tok-5ec tok_5ecret tok%2D5ec",
                 "tok-5ec tok_5ecret tok%2D5ec"},
        EchoCase{"BrokenByAWordBreak", long_token, "bad tok-5<wbr>ecret-anna-1234!", "bad [login hidden]!"},
        EchoCase{"BrokenByTagsInHtml", long_token, "<p>t<b>ok-5ecret-anna-123</b>4</p>",
                 "<p>[login hidden]</p>"},
        EchoCase{"BrokenByEscapedTagsInJson", long_token,
                 R"({"t":"tok-5ecret-anna-12<wbr>34"})", R"({"t":"[login hidden]"})"},
        EchoCase{"BrokenByHtmlEscapedTags", long_token, "tok&lt;br/&gt;-5ecret-anna-1234",
                 "[login hidden]"},
        EchoCase{"PrefixBrokenOverLines", long_token, "token t\nok-5ecret-a... is not valid",
                 "token [login hidden]... is not valid"},
        // Page templates let long words wrap with soft hyphens and zero-width characters.
        EchoCase{"BrokenBySoftHyphens", long_token, "<p>tok-\xC2\xAD" "5ecret-\xC2\xAD" "anna-1234</p>",
                 "<p>[login hidden]</p>"},
        EchoCase{"BrokenByNamedSoftHyphens", long_token, "<p>tok-5e&shy;cret-an&shy;na-1234</p>",
                 "<p>[login hidden]</p>"},
        EchoCase{"BrokenByNumberedSoftHyphens", long_token, "tok-5e&#173;cret-&#xad;anna-&#XAD;1234",
                 "[login hidden]"},
        EchoCase{"BrokenByZeroWidthCharacters", long_token,
                 "tok\xE2\x80\x8B-5ecret\xE2\x80\x8C-anna\xE2\x80\x8D-12\xE2\x81\xA0""34!",
                 "[login hidden]!"},
        EchoCase{"BrokenByZeroWidthReferences", long_token,
                 "tok&#8203;-5ecret&#x200c;-anna&#X200D;-12&#8288;34 &ZeroWidthSpace;", "[login hidden] &ZeroWidthSpace;"},
        EchoCase{"InAnotherCase", long_token, "token TOK-5ECRET-ANNA-1234 is not valid",
                 "token [login hidden] is not valid"},
        EchoCase{"InMixedCaseAndEscaped", long_token, R"({"t":"Tok-5eCRET-Anna-1234"})",
                 R"({"t":"[login hidden]"})"},
        EchoCase{"APieceInAnotherCase", long_token, "...ECRET-ANNA-1234", "...[login hidden]"}),
    [](const testing::TestParamInfo<EchoCase>& p) { return p.param.name; });

// A reply may break the login at any point, into pieces of any length, by wrapping it over lines or
// with markup: the whole login is hidden all the same, and nothing of it is left on either side.
TEST(HideLogin, ALoginBrokenAtAnyPointIsHiddenWhole) {
  const std::string login = "tok-5ecret-anna";
  const std::vector<std::string> breaks = {
      "\n", "\r\n  ", " ", "<wbr>", "<WBR/>", "</b><i>", "<span class=\"x\">", "\n<wbr>\t",
      "&lt;wbr&gt;", "\\u003cwbr\\u003e", "%0A",
      // The soft hyphen and the zero-width characters, as they stand and as references.
      "\xC2\xAD", "&shy;", "&#173;", "&#xAD;", "&#xad;", "\xE2\x80\x8B", "&#8203;", "&#x200b;",
      "\xE2\x80\x8C", "&zwnj;", "&#x200C;", "\xE2\x80\x8D", "&zwj;", "&#8205;", "\xE2\x81\xA0",
      "&NoBreak;", "&#X2060;", "\\u00ad", "%C2%AD", "&shy;\n<wbr>"};
  for (const std::string& cut : breaks) {
    for (std::size_t at = 1; at < login.size(); ++at) {
      const std::string text = "Rank: " + login.substr(0, at) + cut + login.substr(at) + ", well done";
      EXPECT_EQ(quobe::tracker::hide_login(text, login), "Rank: [login hidden], well done") << text;
    }
    // Every character on its own.
    std::string spread;
    for (char c : login) spread += std::string(1, c) + cut;
    EXPECT_EQ(quobe::tracker::hide_login("x " + spread + "y", login), "x [login hidden]" + cut + "y") << spread;
  }
}

// A hostile reply pads a letter of the login with megabytes of breaks: they are followed only as
// far as any page wraps a login, so the search ends (before, it ran for hours on such a reply,
// holding the upload lock), and the login after them is hidden where it stands whole, as is a login
// on each side of them. The escaped breaks cost more to look at each, so fewer of them do.
TEST(HideLogin, AReplyPaddedWithMegabytesOfBreaksIsSearchedAndItsLoginsStillHidden) {
  const std::string login = "tok-5ecret-anna";
  const std::size_t mib = std::size_t{1} << 20;
  const std::string paddings[] = {std::string(3 * mib, ' '), repeat("&shy;", static_cast<int>(mib / 5)),
                                  repeat(R"(\n<wbr>\u00ad)", static_cast<int>(mib / 4 / 13))};
  for (const std::string& pad : paddings) {
    const std::string head = pad.substr(0, 16);
    EXPECT_EQ(quobe::tracker::hide_login("t" + pad + login + " end", login),
              "t" + pad + "[login hidden] end")
        << head;
  }
  const std::string& spaces = paddings[0];
  EXPECT_EQ(quobe::tracker::hide_login(login + spaces + login, login),
            "[login hidden]" + spaces + "[login hidden]");
}

// The rule that keeps ordinary texts as they are: 8 consecutive characters of the login in its
// order, breaks not counted, are hidden (an echo cut short); fewer are not, nor characters out of
// order, nor what merely looks like markup. A login shorter than 8 characters is hidden only whole.
TEST(HideLogin, OnlyAWholeLoginOrEightOfItsCharactersInARowAreHidden) {
  struct Case {
    std::string login;
    std::string text;
    std::string expected;
  };
  const std::string login = "tok-5ecret-anna";
  const Case cases[] = {
      {login, "tok-5ec and cret-an", "tok-5ec and cret-an"},
      {login, "tok-5ecr", "[login hidden]"},
      {login, "tok-<wbr>5ec<b>r</b>", "[login hidden]</b>"},
      {login, "tok-5e<wbr>c", "tok-5e<wbr>c"},
      {login, "Anna took the <b>secret</b> road to Tokyo", "Anna took the <b>secret</b> road to Tokyo"},
      {login, "tok 5ecret anna", "tok 5ecret anna"},
      {login, "tok-5e < cret-a", "tok-5e < cret-a"},
      {login, "tok-5e<" + std::string(300, 'x') + ">cret-a", "tok-5e<" + std::string(300, 'x') + ">cret-a"},
      {login, "<b>tok-5ecret-anna</b> drove", "<b>[login hidden]</b> drove"},
      {"ab12", "ab 12 km, ab1, b12", "[login hidden] km, ab1, b12"},
      // Logins that repeat themselves, searched from fewer starts: nothing found any less.
      {"aaaaaaaaaa", "b aaaaaaa b aaaaaaaa b aaaaaaaaaaaaaaaaaaaa", "b aaaaaaa b [login hidden] b [login hidden]"},
      {"abcabcabcX", "abcabcab, cabcabcX, abc<wbr>abc\nabcX", "[login hidden], [login hidden], [login hidden]"},
      // Another case is the same login; still no fewer than 8 in a row, nor letters beyond ASCII.
      {login, "TOK-5EC and CRET-AN", "TOK-5EC and CRET-AN"},
      {login, "Tok-5Ecr", "[login hidden]"},
      {"\xC3\xA9tok-5ecret", "\xC3\x89TOK-5ECRET", "\xC3\x89[login hidden]"},
      {login, "tok-5e\xC2\xAD" "c", "tok-5e\xC2\xAD" "c"},
  };
  for (const Case& c : cases) EXPECT_EQ(quobe::tracker::hide_login(c.text, c.login), c.expected) << c.text;
}

// An accepted reply's texts are the strings of its JSON: each one loses the login (escaped tags
// and all), the rest of the document stays byte for byte, and it reads as before.
TEST_F(ClientTest, TheLoginLeavesEveryTextOfAnAcceptedReply) {
  const std::string login = "tok-5ecret-anna";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {200,
       R"({"id":"j1","status":"saved for tok-5ecret-anna","n": 1.50e0 ,"list":[true,null,"é"],)"
       R"("tok-5ecret-anna":{"note":"tok-5e<wbr>cret-anna"}})",
       R"({"id":"j1","status":"saved for [login hidden]","n": 1.50e0 ,"list":[true,null,"é"],)"
       R"("[login hidden]":{"note":"[login hidden]"}})"},
      {201, "[\"tok-5ecret-\\nanna\", \"tok-5e\"]", R"(["[login hidden]", "tok-5e"])"},
      {200, "not JSON: tok-5ecret-\nanna", "not JSON: [login hidden]"},
      {204, "", ""},
  };
  for (const Case& c : cases) {
    service_.push("GET", me_path, ok(c.status, c.body));
    auto reply = get_me(login);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->body, c.expected) << c.body;
  }
}

// The refusal's text keeps 300 characters of the body: an echo across that limit is hidden before
// the cut, so not even its first half stays behind.
TEST_F(ClientTest, AnEchoAcrossTheLengthLimitLeavesNothingOfTheLogin) {
  const std::string token = "tok-5ecret-anna";
  service_.push("GET", me_path, ScriptedReply(400, repeat("x", 292) + token + " and more"));
  auto reply = get_me(token);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(),
            "the server rejected the request (400 Bad Request: " + repeat("x", 292) + "[login h)");
}

// A login of one repeated character fits at every start in it at every byte: a long body of it is
// looked at only as far as the refusal's text can reach, and nothing of the login is left.
TEST_F(ClientTest, ALongBodyOfARepeatedLoginIsSearchedOnlyAsFarAsTheTextReaches) {
  const std::string token(64, 'a');
  service_.push("GET", me_path, ScriptedReply(422, "x " + std::string(std::size_t{4} << 20, 'a')));
  auto reply = get_me(token);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(),
            "the server rejected the request (422 Unprocessable Entity: x [login hidden])");
}

TEST_F(ClientTest, RequestsOfOneClientRunSideBySide) {
  // A held request must not keep the next one from going out.
  service_.push("GET", me_path, ScriptedReply(200, R"({"slow":true})").held());
  service_.push("GET", me_path, ScriptedReply(200, R"({"slow":false})"));
  quobe::tracker::Runtime runtime;
  std::promise<ApiResult<ApiReply>> slow;
  runtime.spawn([this, &slow]() -> asio::awaitable<void> {
    ApiTarget to = target();
    ApiRequest request{HttpMethod::get, me_path, std::nullopt, std::nullopt};
    auto reply = co_await quobe::tracker::send_request(std::move(to), std::move(request));
    slow.set_value(std::move(reply));
  });
  ASSERT_TRUE(service_.wait_for_held(1));
  auto quick = get_me();
  ASSERT_TRUE(quick) << quick.error().text();
  EXPECT_EQ(quick->body, R"({"slow":false})");
  service_.release_held();
  auto held = slow.get_future().get();
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(held->body, R"({"slow":true})");
}

}  // namespace
