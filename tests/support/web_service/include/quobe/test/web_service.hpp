#pragma once
// A scripted stand-in for the web service (and the testing site) on 127.0.0.1, on a free port.
// It records every request in order and answers from a script:
//
//   quobe::test::WebService service;
//   service.push("POST", "/api/v1/tracker/jobs", ScriptedReply(201, R"({"id":"j1",...})"));
//   ApiTarget target{service.base(), client};
//   ... co_await post_job(target, token, job_body(upload)) ...
//   auto sent = service.requests();
//   EXPECT_EQ(sent.at(0).header("Authorization"), "Bearer tok");
//
// Per method and path it keeps a queue of replies, used once each in order; once a queue is empty
// the path's standing reply (set_reply) or its responder (set_responder) answers, else the default
// reply (404 unless changed).
// A reply can be held until the test releases it (a slow request), trickle in, cut off in the
// middle of its body, or be any bytes at all. stop() closes the port, so further requests are refused.
// Every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quobe::test {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits until release_held() (or stop()) before answering.
  bool hold = false;
  // Waits this long (or until stop()) before answering: a slow service.
  std::chrono::milliseconds delay{0};
  // Announces the body's length but closes the connection after half of it, so the reply's body
  // cannot be read.
  bool cut = false;
  // Sends the body in pieces of this many bytes without announcing its length (chunked transfer
  // coding); 0 sends it whole with its length. A Content-Length among `headers` still goes out.
  std::size_t chunk_size = 0;
  // With chunk_size, waits this long (or until stop()) before each piece but the first: a trickle.
  std::chrono::milliseconds chunk_pause{0};

  ScriptedReply() = default;
  ScriptedReply(int status_code, std::string body_text)
      : status(status_code), body(std::move(body_text)) {}

  // Copies with one thing changed, for tables: ScriptedReply(200, "{}").held()
  ScriptedReply held() const;
  ScriptedReply delayed(std::chrono::milliseconds wait) const;
  ScriptedReply cut_short() const;
  ScriptedReply typed(std::string type) const;
  ScriptedReply with_header(std::string name, std::string value) const;
  ScriptedReply chunked(std::size_t size) const;
  ScriptedReply trickled(std::size_t size, std::chrono::milliseconds pause) const;

  // A 200 whose body is not JSON and not even UTF-8.
  static ScriptedReply garbage();
};

struct RecordedRequest {
  std::string method;
  std::string path;
  // As received, ordered by name (without case); the order in which they were sent is lost.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, the name compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

class WebService {
 public:
  // On `port` of 127.0.0.1, or on a free one (0). Throws when it cannot listen there.
  explicit WebService(int port = 0);
  ~WebService();
  WebService(const WebService&) = delete;
  WebService& operator=(const WebService&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base() const;
  int port() const { return port_; }

  // Queues a reply for one request of this method and path.
  void push(std::string method, std::string path, ScriptedReply reply);
  // The reply of this method and path once its queue is empty.
  void set_reply(std::string method, std::string path, ScriptedReply reply);
  // Instead of a standing reply (the later of the two set holds), one made from each request: a
  // service that keeps what it was sent. Called on the server's threads, one call at a time per
  // service, with none of the service's other locks held.
  using Responder = std::function<ScriptedReply(const RecordedRequest&)>;
  void set_responder(std::string method, std::string path, Responder responder);
  // The reply of anything not scripted otherwise.
  void set_default(ScriptedReply reply);

  // Every request so far, in the order in which they arrived.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  // Waits until at least `count` requests have arrived; false when the time ran out first.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until at least `count` replies are held at once.
  bool wait_for_held(std::size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Lets every reply held now go out.
  void release_held();

  // Closes the port and ends the server (held replies are let go first). Further requests are
  // refused. Safe to call twice.
  void stop();

 private:
  struct Server;

  ScriptedReply next_reply(const RecordedRequest& request);
  void record(RecordedRequest request);
  void hold_until_released();
  void wait_unless_stopped(std::chrono::milliseconds wait);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, std::vector<ScriptedReply>> queued_;
  std::map<std::pair<std::string, std::string>, ScriptedReply> standing_;
  std::map<std::pair<std::string, std::string>, Responder> responders_;
  std::mutex responding_;  // one responder call at a time
  ScriptedReply default_reply_;
  std::vector<RecordedRequest> requests_;
  std::size_t held_ = 0;
  std::uint64_t release_generation_ = 0;
  bool stopping_ = false;

  std::unique_ptr<Server> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace quobe::test
