// The account of quobe-web-service --account as the tracker and its pages meet it: the tracker's
// own upload bodies, the verdict read by the tracker's strict reader, and the summary's history
// in the form the History page reads.

#include "account.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/api_client.hpp"

namespace quobe::tools {
namespace {

telemetry::JobUpload upload(const std::string& id, telemetry::JobStatus status, std::optional<std::int64_t> revenue) {
  telemetry::JobUpload job;
  job.client_job_id = id;
  job.started_at = "2025-03-05T18:00:00.000Z";
  job.finished_at = "2025-03-05T19:30:00.000Z";
  job.multiplayer = status == telemetry::JobStatus::cancelled;
  job.job.game = telemetry::Game::ets2;
  job.job.job = {"Berlin", "Hamburg", "Posped", "Kaarfor", "Steel", 18400, 288, 12840,
                 telemetry::JobKind::cargo, std::nullopt};
  job.job.status = status;
  job.job.driven_km = 291.5;
  job.job.revenue = revenue;
  return job;
}

class ScriptedAccount : public ::testing::Test {
 protected:
  ScriptedAccount() { script_account(service_); }

  httplib::Result post_job(const std::string& body) {
    return client_.Post("/api/v1/tracker/jobs", body, "application/json");
  }
  nlohmann::json summary() {
    const auto reply = client_.Get("/api/v1/tracker/me");
    EXPECT_TRUE(reply && reply->status == 200);
    return reply ? nlohmann::json::parse(reply->body) : nlohmann::json();
  }

  test::WebService service_;
  httplib::Client client_{service_.base()};
};

// Each accepted job gets the verdict of what it was, readable by the tracker, and joins the top of
// the history with every key the History page reads; the month counts the deliveries.
TEST_F(ScriptedAccount, AcceptedJobsJoinTheHistoryWithTheirVerdict) {
  struct Case {
    const char* name;
    telemetry::JobStatus status;
    std::optional<std::int64_t> revenue;
    const char* verdict;
    bool rank_up;
    std::size_t achievements;
    double income;
    int month_jobs;  // added by this job
  };
  const Case cases[] = {
      {"delivered", telemetry::JobStatus::delivered, 14210, "delivered", true, 1, 14210, 1},
      {"cancelled", telemetry::JobStatus::cancelled, std::nullopt, "cancelled", false, 0, 0, 0},
  };
  const nlohmann::json before = summary();
  int month_jobs = before["month"]["jobs"].get<int>();
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = post_job(tracker::job_body(upload(std::string("c-") + c.name, c.status, c.revenue)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 201);
    const auto verdict = json::parse<tracker::JobAccepted>(reply->body);
    ASSERT_TRUE(verdict) << reply->body;
    EXPECT_EQ(verdict->status, c.verdict);
    EXPECT_EQ(verdict->rank_up.has_value(), c.rank_up);
    EXPECT_EQ(verdict->achievements.size(), c.achievements);
    ids.insert(ids.begin(), verdict->id);

    const nlohmann::json now = summary();
    const nlohmann::json& newest = now["recent"].at(0);
    EXPECT_EQ(newest, (nlohmann::json{{"id", verdict->id},
                                      {"sourceCity", "Berlin"},
                                      {"destCity", "Hamburg"},
                                      {"game", "ets2"},
                                      {"kind", "cargo"},
                                      {"passengers", nullptr},
                                      {"cargo", "Steel"},
                                      {"multiplayer", c.status == telemetry::JobStatus::cancelled},
                                      {"finishedAt", "2025-03-05T19:30:00.000Z"},
                                      {"drivenKm", 291.5},
                                      {"income", c.income},
                                      {"status", c.verdict},
                                      {"flag", nullptr}}));
    month_jobs += c.month_jobs;
    EXPECT_EQ(now["month"]["jobs"], month_jobs);
  }
  const nlohmann::json after = summary();
  ASSERT_EQ(after["recent"].size(), before["recent"].size() + 2);
  EXPECT_EQ(after["recent"][0]["id"], ids[0]);
  EXPECT_EQ(after["recent"][1]["id"], ids[1]);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(after["recent"][2], before["recent"][0]) << "the earlier jobs follow";
}

// A body that is no job is refused and leaves the history as it was.
TEST_F(ScriptedAccount, ABodyThatIsNoJobIsRefused) {
  const nlohmann::json before = summary();
  for (const std::string body : {"", "not json", "[]", R"({"job":{}})", R"({"finished_at":"x","job":{"job":3}})"}) {
    SCOPED_TRACE(body);
    const auto reply = post_job(body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  EXPECT_EQ(summary(), before);
}

}  // namespace
}  // namespace quobe::tools
