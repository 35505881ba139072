#pragma once
// What the testing copies' tests share: the server link's fixture with a second scripted service
// as the testing site, and a tester's Tracker with the testing copies installed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link_fixture.hpp"
#include "quobe/tracker/testing_copies.hpp"
#include "quobe/tracker/testing_queue_file.hpp"

namespace quobe::tracker::test {

// Log lines and client_job_ids, as the tests compare them.
using Lines = std::vector<std::string>;
using Ids = std::vector<std::string>;

inline const Prefs tester_prefs{.tester = true, .testing_copy = std::nullopt};

class TestingTest : public LinkTest {
 protected:
  // A Tracker whose testing site is site_, with these copies waiting (testing-queue.json is not
  // written), linked as Anna and, by default, a tester who never chose: copies on.
  std::shared_ptr<Tracker> make_tester(std::vector<QueuedCopy> waiting = {},
                                       std::optional<Auth> auth = anna, Prefs prefs = tester_prefs) {
    TrackerSetup s = setup(std::move(auth), {}, prefs);
    s.testing_site = ApiTarget{site_.base(), client_};
    s.testing_queue = std::move(waiting);
    add_testing_copies(s.link);
    return Tracker::create(std::move(s));
  }

  // The wall clock in whole seconds since 1970 (the ManualClock stands still).
  std::uint64_t now_s() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock_->wall_now().time_since_epoch()).count());
  }
  // A copy of job_upload(id) queued age_s seconds ago.
  QueuedCopy copy(const std::string& id, std::uint64_t age_s = 0) const {
    return QueuedCopy{now_s() - age_s, job_upload(id)};
  }
  std::vector<QueuedCopy> copies(std::initializer_list<const char*> ids) const {
    std::vector<QueuedCopy> out;
    for (const char* id : ids) out.push_back(copy(id));
    return out;
  }

  void send(const std::shared_ptr<Tracker>& tracker) { block_on(send_testing_copies(tracker)); }

  static std::vector<std::string> copy_ids(const std::vector<QueuedCopy>& queue) {
    std::vector<std::string> out;
    for (const auto& c : queue) out.push_back(c.upload.client_job_id);
    return out;
  }
  // The copies waiting in memory, and those in testing-queue.json.
  Ids waiting_ids(Tracker& tracker) {
    return tracker.testing.state.with([](TestingQueueState& s) { return copy_ids(s.testing_queue); });
  }
  std::vector<std::string> saved_copy_ids() const {
    auto queue = read_testing_queue(file("testing-queue.json"));
    return queue ? copy_ids(*queue) : std::vector<std::string>{"<unreadable>"};
  }
  // The client_job_id of every copy the testing site received, in order.
  std::vector<std::string> posted_ids() const {
    std::vector<std::string> out;
    for (const auto& request : site_.requests("POST", jobs_path)) {
      auto upload = json::parse<telemetry::JobUpload>(request.body);
      out.push_back(upload ? upload->client_job_id : "<unreadable>");
    }
    return out;
  }

  TestingInfo testing_status(Tracker& tracker) {
    auto status = status_snapshot(tracker);
    if (!status.testing) throw std::runtime_error("no testing status");
    return *status.testing;
  }

  // The testing site; gone before the runtime, so a held reply cannot keep a task waiting.
  WebService site_;
};

}  // namespace quobe::tracker::test
