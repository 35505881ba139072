/*
 * Scripts a fake web service for one account. script_account installs fixed replies for linking
 * and positions, plus two responders that share one Account through a shared_ptr. follow_account
 * is meant to run after each request: a linking start resets the poll to pending, and fetching the
 * verification page switches the poll to approved. Account keeps a JSON summary under a mutex.
 * accept checks each uploaded job, puts it at the head of the history and, only for a delivered
 * job, adds its distance to the month, all-time and company totals.
 */
#include "account.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace quobe::tools {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;
using test::WebService;

constexpr std::string_view start_path = "/api/v1/tracker/pair/start";
constexpr std::string_view poll_path = "/api/v1/tracker/pair/poll";
// The same code goes into the start reply and into the query of the verification address, so the
// page that is opened matches the code that is shown.
constexpr std::string_view user_code = "QUO-8B3K";

// The body is sent as its dumped text, with the given status code.
ScriptedReply json_reply(int status, const nlohmann::json& body) { return {status, body.dump()}; }

// Builds history entries in the same shape that accept inserts, so seeded jobs and accepted jobs
// read alike in the summary.
nlohmann::json earlier_job(const char* id, const char* from, const char* to, const char* cargo, double km,
                           int income, const char* finished_at) {
  return {{"id", id},         {"sourceCity", from},   {"destCity", to},       {"game", "ets2"},
          {"kind", "cargo"},  {"passengers", nullptr}, {"cargo", cargo},      {"multiplayer", false},
          {"finishedAt", finished_at}, {"drivenKm", km}, {"income", income}, {"status", "delivered"},
          {"flag", nullptr}};
}

// The linking polls wait until the verification page is fetched.
void poll_answers_pending(WebService& service) {
  // This stays the answer until follow_account sees the verification page fetched.
  service.set_reply("POST", std::string(poll_path), json_reply(200, {{"status", "pending"}}));
}

// The account summary and what each accepted job adds to it.
class Account {
 public:
  Account()
      : summary_{{"driver", {{"id", "d-ana"}, {"name", "Ana Lind"}, {"unit", "km"}}},
                 {"month", {{"km", 1840}, {"jobs", 5}}},
                 {"allTime", {{"km", 52310}}},
                 {"company",
                  {{"name", "Nordlicht Logistics"},
                   {"slug", "nordlicht"},
                   {"rank",
                    {{"current", "Road captain"},
                     {"next", {{"name", "Convoy lead"}, {"minKm", 30000}}},
                     {"kmInCompany", 21400}}}}},
                 {"recent", nlohmann::json::array({earlier_job("job-870", "Rotterdam", "Hamburg", "Steel coils",
                                                               482.4, 12840, "2025-03-04T17:20:00Z"),
                                                   earlier_job("job-861", "Kraków", "Brno", "Glass", 301.2, 5320,
                                                               "2025-03-03T09:45:00Z")})}} {}

  ScriptedReply summary() const {
    // This is the lock accept holds while it changes the summary, so a summary is never read with
    // a job only partly applied.
    const std::lock_guard lock(mutex_);
    return json_reply(200, summary_);
  }

  // The verdict on one uploaded job (a JobUpload in its JSON form); the job joins the history.
  ScriptedReply accept(const RecordedRequest& request) {
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object, so member returns null and the request gets a 400.
    const auto upload = nlohmann::json::parse(request.body, nullptr, false);
    const nlohmann::json* finished = member(upload, "job");
    const nlohmann::json* job = finished != nullptr ? member(*finished, "job") : nullptr;
    // Only a body shaped as {job: {job: {...}}, finished_at} is accepted. The outer "job" supplies
    // status, driven_km, revenue and game, and the inner one supplies the cities, kind, cargo and
    // income.
    if (job == nullptr || !upload.contains("finished_at")) {
      return json_reply(400, {{"error", "the body is not a job upload"}});
    }
    const bool cancelled = finished->value("status", "") == "cancelled";
    const double km = finished->value("driven_km", 0.0);
    // revenue is taken as it is when present. Otherwise a cancelled job counts 0 and a delivered
    // one uses the inner income, or 0 when that is missing.
    const nlohmann::json income =
        finished->contains("revenue") ? finished->at("revenue") : nlohmann::json(cancelled ? 0 : job->value("income", 0));

    const std::lock_guard lock(mutex_);
    // Ids count up from job-881 for every accepted job, cancelled ones included: the first is
    // job-881, the next job-882.
    const std::string id = "job-" + std::to_string(next_id_++);
    const char* status = cancelled ? "cancelled" : "delivered";
    // Inserting at the front keeps the history newest first.
    summary_["recent"].insert(summary_["recent"].begin(),
                              nlohmann::json{{"id", id},
                                             {"sourceCity", job->value("source_city", "")},
                                             {"destCity", job->value("destination_city", "")},
                                             {"game", finished->value("game", "ets2")},
                                             {"kind", job->value("kind", "cargo")},
                                             {"passengers", job->value("passengers", nlohmann::json())},
                                             {"cargo", job->value("cargo", "")},
                                             {"multiplayer", upload.value("multiplayer", false)},
                                             {"finishedAt", upload["finished_at"]},
                                             {"drivenKm", km},
                                             {"income", income},
                                             {"status", status},
                                             {"flag", nullptr}});
    // Returning here leaves the month, all-time and company totals untouched for a cancelled job.
    if (cancelled) {
      // A cancelled job earns nothing: no rank, no achievement, no money in its popup.
      return json_reply(201, {{"id", id},
                              {"status", status},
                              {"flag_reasons", nlohmann::json::array()},
                              {"rank_up", nullptr},
                              {"achievements", nlohmann::json::array()}});
    }
    // Distances are summed as doubles. For example, 1840 km plus a 300.5 km delivery gives 2140.5,
    // and jobs goes from 5 to 6.
    summary_["month"]["km"] = summary_["month"]["km"].get<double>() + km;
    summary_["month"]["jobs"] = summary_["month"]["jobs"].get<int>() + 1;
    summary_["allTime"]["km"] = summary_["allTime"]["km"].get<double>() + km;
    auto& rank = summary_["company"]["rank"];
    rank["kmInCompany"] = rank["kmInCompany"].get<double>() + km;
    // Every delivered job gets this same rank change and achievement, whatever the totals are.
    return json_reply(201, {{"id", id},
                            {"status", status},
                            {"flag_reasons", nlohmann::json::array()},
                            {"rank_up", {{"rank", "Road captain"}, {"previous", "Senior driver"}}},
                            {"achievements", nlohmann::json::array({{{"id", "first-haul"},
                                                                     {"title", "First haul"},
                                                                     {"description", "Your first delivery tracked by Quobe."}}})}});
  }

 private:
  // Returns a pointer only when `object` is an object and `key` holds an object. Any other case
  // gives null.
  static const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
  }

  mutable std::mutex mutex_;
  nlohmann::json summary_;
  int next_id_ = 881;
};

}  // namespace

void script_account(WebService& service) {
  // The base address makes the verification address absolute, so it can be opened from outside the
  // service.
  const std::string base = service.base();
  service.set_reply("POST", std::string(start_path),
                    json_reply(200, {{"device_code", "dev-code-1"},
                                     {"user_code", user_code},
                                     {"verification_url", base + std::string(link_page) + "?code=" + std::string(user_code)},
                                     {"expires_in", 900},
                                     {"interval", 2}}));
  poll_answers_pending(service);
  service.set_reply("GET", std::string(link_page),
                    ScriptedReply(200, "<!doctype html><title>Quobe</title><p>Tracker linked to Ana Lind. "
                                       "Quobe shows it within a few seconds.</p>\n")
                        .typed("text/html; charset=utf-8"));
  // Both responders capture this pointer, which keeps the account alive as long as they are
  // installed.
  const auto account = std::make_shared<Account>();
  service.set_responder("GET", "/api/v1/tracker/me", [account](const RecordedRequest&) { return account->summary(); });
  service.set_responder("POST", "/api/v1/tracker/jobs",
                        [account](const RecordedRequest& request) { return account->accept(request); });
  service.set_reply("POST", "/api/v1/tracker/position", json_reply(200, nlohmann::json::object()));
}

void follow_account(WebService& service, const RecordedRequest& request) {
  // A new linking attempt sets the poll back to pending, so it waits for the page again even after
  // an earlier approval.
  if (request.method == "POST" && request.path == start_path) poll_answers_pending(service);
  // Fetching the page approves the code: the next poll returns the token and the driver's name.
  if (request.method == "GET" && request.path == link_page) {
    service.set_reply("POST", std::string(poll_path),
                      json_reply(200, {{"status", "approved"}, {"token", "dev-token"}, {"driver_name", "Ana Lind"}}));
  }
}

}  // namespace quobe::tools
