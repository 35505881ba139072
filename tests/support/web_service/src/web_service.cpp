#include "quobe/test/web_service.hpp"

#include <httplib.h>

#include "quobe/platform/ascii.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quobe::test {

namespace {

// httplib files the peer's address among the request headers; no client sent those.
bool added_by_server(std::string_view name) {
  // Names are compared without case, so "remote_addr" is dropped as well.
  for (std::string_view own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (platform::ascii_iequal(name, own)) return true;
  }
  return false;
}

}  // namespace

// Each builder copies *this and changes one field, so the reply it started from stays usable as a
// table entry.
ScriptedReply ScriptedReply::held() const {
  ScriptedReply copy = *this;
  copy.hold = true;
  return copy;
}

ScriptedReply ScriptedReply::delayed(std::chrono::milliseconds wait) const {
  ScriptedReply copy = *this;
  copy.delay = wait;
  return copy;
}

ScriptedReply ScriptedReply::cut_short() const {
  ScriptedReply copy = *this;
  copy.cut = true;
  return copy;
}

ScriptedReply ScriptedReply::typed(std::string type) const {
  ScriptedReply copy = *this;
  copy.content_type = std::move(type);
  return copy;
}

ScriptedReply ScriptedReply::with_header(std::string name, std::string value) const {
  ScriptedReply copy = *this;
  copy.headers.emplace_back(std::move(name), std::move(value));
  return copy;
}

ScriptedReply ScriptedReply::chunked(std::size_t size) const {
  ScriptedReply copy = *this;
  copy.chunk_size = size;
  return copy;
}

// Builds on chunked(), so both fields are set; with a size of 0 the body goes out whole and the
// pause is never used.
ScriptedReply ScriptedReply::trickled(std::size_t size, std::chrono::milliseconds pause) const {
  ScriptedReply copy = chunked(size);
  copy.chunk_pause = pause;
  return copy;
}

ScriptedReply ScriptedReply::garbage() {
  return ScriptedReply(200, "\xFF\xFE<html><body>\x80\x81 not json").typed("text/html");
}

// Returns the first matching entry in the order of headers; std::nullopt when no name matches.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (platform::ascii_iequal(key, name)) return value;
  }
  return std::nullopt;
}

struct WebService::Server {
  httplib::Server http;
};

WebService::WebService(int port) : server_(std::make_unique<Server>()) {
  default_reply_ = ScriptedReply(404, R"({"error":"nothing scripted for this request"})");

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    // Recorded before a reply is chosen or held, so wait_for_requests sees the request even while
    // its reply is still held back.
    RecordedRequest recorded{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      if (!added_by_server(name)) recorded.headers.emplace_back(name, value);
    }
    record(recorded);
    ScriptedReply reply = next_reply(recorded);
    if (reply.hold) hold_until_released();
    if (reply.delay.count() > 0) wait_unless_stopped(reply.delay);

    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut) {
      const std::string body = reply.body;
      // Announces 64 bytes more than the body, so the reply is short even for an empty body: a
      // 10-byte body promises 74 bytes, sends the first 5, and then returning false ends the
      // connection.
      const std::size_t promised = body.size() + 64;
      res.set_content_provider(promised, reply.content_type,
                               [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body.data(), body.size() / 2);
                                 return false;  // ends the connection short of what it promised
                               });
    } else if (reply.chunk_size > 0) {
      const std::string body = reply.body;
      const std::size_t size = reply.chunk_size;
      const auto pause = reply.chunk_pause;
      res.set_chunked_content_provider(reply.content_type,
                                       [this, body, size, pause](std::size_t offset, httplib::DataSink& sink) {
                                         // offset counts the bytes sent so far, so the pause comes
                                         // before every piece but the first.
                                         if (offset > 0 && pause.count() > 0) wait_unless_stopped(pause);
                                         // A 10-byte body with size 4 writes 4, 4 and 2 bytes at
                                         // offsets 0, 4 and 8; at offset 10 done() ends the
                                         // chunked body.
                                         if (offset >= body.size()) {
                                           sink.done();
                                         } else {
                                           sink.write(body.data() + offset, std::min(size, body.size() - offset));
                                         }
                                         return true;
                                       });
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  };
  // The pattern ".*" matches any path, so nothing reaches httplib's own 404; unscripted requests
  // get default_reply_.
  server_->http.Get(".*", handle);
  server_->http.Post(".*", handle);
  server_->http.Put(".*", handle);
  server_->http.Delete(".*", handle);
  server_->http.Patch(".*", handle);
  // Keep-alive connections would hold stop() up for their whole idle time.
  server_->http.set_keep_alive_max_count(1);

  // Port 0 picks any free port; httplib reports failure as a port of 0 or below.
  if (port == 0) {
    port_ = server_->http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake web service found no free port");
  } else {
    if (!server_->http.bind_to_port("127.0.0.1", port)) {
      throw std::runtime_error("the fake web service cannot listen on port " + std::to_string(port));
    }
    port_ = port;
  }
  // The socket listens from here on: requests wait in its backlog until the loop accepts them.
  thread_ = std::thread([this] { server_->http.listen_after_bind(); });
  // stop() only ends a loop that has begun: wait for it, so a stop right away cannot be missed.
  while (!server_->http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WebService::~WebService() { stop(); }

std::string WebService::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void WebService::push(std::string method, std::string path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  queued_[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

void WebService::set_reply(std::string method, std::string path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(std::move(method), std::move(path));
  responders_.erase(key);
  standing_[std::move(key)] = std::move(reply);
}

void WebService::set_default(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void WebService::set_responder(std::string method, std::string path, Responder responder) {
  std::lock_guard lock(mutex_);
  auto key = std::make_pair(std::move(method), std::move(path));
  standing_.erase(key);
  responders_[std::move(key)] = std::move(responder);
}

// The order is the method and path's queue, then its responder or standing reply (set_reply and
// set_responder each erase the other), then the default.
ScriptedReply WebService::next_reply(const RecordedRequest& request) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    const auto key = std::make_pair(request.method, request.path);
    if (auto q = queued_.find(key); q != queued_.end() && !q->second.empty()) {
      // Taken from the front, so queued replies go out in the order they were pushed.
      ScriptedReply reply = std::move(q->second.front());
      q->second.erase(q->second.begin());
      return reply;
    }
    if (auto r = responders_.find(key); r != responders_.end()) {
      // Copied, so the call below stays valid even if set_responder replaces this entry while it
      // runs.
      responder = r->second;
    } else if (auto s = standing_.find(key); s != standing_.end()) {
      return s->second;
    } else {
      return default_reply_;
    }
  }
  // The responder runs after mutex_ is released, so it may call requests() or other members of
  // this service without blocking itself.
  const std::lock_guard one_at_a_time(responding_);
  return responder(request);
}

void WebService::record(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

void WebService::hold_until_released() {
  std::unique_lock lock(mutex_);
  // A hold ends only when the generation moves past this value, so release_held() frees just the
  // holds already waiting; one that begins afterwards waits for the next release.
  const std::uint64_t generation = release_generation_;
  ++held_;
  // Wakes wait_for_held, which counts held_.
  changed_.notify_all();
  changed_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
  --held_;
}

void WebService::wait_unless_stopped(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Returns early once stopping_ is set, so delays and trickle pauses do not hold up stop().
  changed_.wait_for(lock, wait, [&] { return stopping_; });
}

std::vector<RecordedRequest> WebService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> WebService::requests(std::string_view method,
                                                  std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& r : requests_) {
    if (r.method == method && r.path == path) matching.push_back(r);
  }
  return matching;
}

bool WebService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate form returns the predicate's last value, so the result is true when the count is
  // met right at the timeout.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool WebService::wait_for_held(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= count; });
}

void WebService::release_held() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  changed_.notify_all();
}

void WebService::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set and announced before the server stops, so every hold and wait returns and the handlers
    // can finish before the join.
    stopping_ = true;
  }
  changed_.notify_all();
  // After the first join the thread is no longer joinable, so a second call only sets the flag
  // again.
  if (thread_.joinable()) {
    server_->http.stop();
    thread_.join();
  }
}

}  // namespace quobe::test
