#pragma once
// The client of the web service's tracker API (and of the testing site, which speaks the same
// requests): base addresses, the two HTTP clients, the errors every server call ends in, and the
// requests themselves.
//
//   auto client = build_http_client(api_client_settings());           // once, at setup
//   ApiTarget api{api_base(platform::process_environment()), *client};
//   ApiResult<JobAccepted> verdict = co_await post_job(api, token, job_body(upload));
//   if (!verdict && verdict.error().kind == ApiError::Kind::unlinked) ...
//   log.write(fmt::format("Upload of {} failed: {}", summary, verdict.error().text()));
//
// The requests take their arguments by value; inside a coroutine, build them as locals and move
// them in rather than passing temporaries (see runtime.hpp on g++ 12).
//
// Every request is one attempt: nothing here retries, logs or keeps state. The caller passes the
// login's token in and so knows which token a 401 answered. A token is never part of a text a
// reply gives, whatever its status: a reply that repeats it (as it stands, escaped as JSON, a URL
// or HTML would, wrapped over lines or broken by tags) has it replaced by "[login hidden]" before
// anything reads the body (hide_login says what counts as an echo). The verbose trace of the HTTP
// library is never on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/server_records.hpp"

namespace quobe::tracker {

// ---------------------------------------------------------------------------------------------
// Base addresses

// The web service's base address: QUOBE_API_URL when it is set and valid UTF-8, else the built-in
// address; every trailing "/" removed (an address of slashes only becomes empty, and an empty
// base makes every request fail as unreachable).
std::string api_base(const platform::EnvLookup& env);

// The testing site's fixed base address; the environment never changes it.
std::string testing_base();

// ---------------------------------------------------------------------------------------------
// HTTP clients

struct HttpClientSettings {
  std::string user_agent;
  // The whole exchange: connecting, sending and reading the reply to its end.
  std::chrono::milliseconds timeout{15000};
};

// "Quobe/0.7.1", 15 s: the client of the web service.
HttpClientSettings api_client_settings();
// "Quobe/0.7.1", 10 s: the client of the testing site.
HttpClientSettings testing_client_settings();

// A client (the handle in server_records.hpp) shared by every task for the whole run; copies share
// it. Certificates are always checked, redirects are never followed, and only http and https are
// spoken (http only with a loopback host: the login never travels in the clear). Fails only when
// the settings cannot be used; the error is the text setup stops the program with: "HTTP client
// config is valid: " and the reason.
//
// The HTTP library (libcurl) is not linked: the first request opens it by its soname. Where it
// cannot be had, or does not start, every request fails as unreachable with the reason ("the HTTP
// library can't be loaded: ...") and the program goes on.
tl::expected<HttpClient, std::string> build_http_client(const HttpClientSettings& settings);

// The soname the HTTP library is opened by, and opening it as the first request would (once for
// the whole run): an error when it cannot be had or lacks a function the requests use.
std::string_view http_library();
tl::expected<void, std::string> load_http_library();

// Whether an address the server handed over may be opened in the player's browser: an https
// address, or http to this machine, written out in full ("https://..."), with nothing in it that
// is no part of a web address (white space, control characters). The same rule the requests follow;
// never without the HTTP library, whose parser reads the address.
bool secure_web_address(std::string_view address);

// ---------------------------------------------------------------------------------------------
// Errors

struct ApiError {
  enum class Kind {
    unlinked,     // 401: the service does not accept the login (any more)
    rejected,     // another 4xx: detail is "<code> <reason phrase>: <start of the body>"
    unreachable,  // no reply in time, or one that cannot be read: detail says why
    server,       // any other status that is not 2xx: status holds it
  };

  Kind kind = Kind::unreachable;
  std::string detail;
  std::uint16_t status = 0;

  static ApiError unlinked() { return {Kind::unlinked, {}, 401}; }
  static ApiError rejected(std::string text) { return {Kind::rejected, std::move(text), 0}; }
  static ApiError unreachable(std::string why) { return {Kind::unreachable, std::move(why), 0}; }
  static ApiError server(std::uint16_t code) { return {Kind::server, {}, code}; }

  // Unreachable and Server: worth trying again later.
  bool transient() const { return kind == Kind::unreachable || kind == Kind::server; }

  // The display form the log, the status, rejected.jsonl and command errors use.
  std::string text() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
using ApiResult = tl::expected<T, ApiError>;

// The standard reason phrase of an HTTP status ("Not Found" for 404), or nothing for a code
// without one.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// ---------------------------------------------------------------------------------------------
// Requests

enum class HttpMethod { get, post };

struct ApiRequest {
  HttpMethod method = HttpMethod::get;
  // Appended to the target's base as it stands; begins with "/".
  std::string path;
  // Sent as "Authorization: Bearer <token>"; without one no Authorization header is sent.
  std::optional<std::string> token;
  // JSON text, sent with "Content-Type: application/json".
  std::optional<std::string> body;
};

// A reply as it came in. The body has been read as far as it could be; body_error says why it
// could not be read to its end.
struct ApiReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> body_error;
};

namespace detail {
// How much of a refusal's body its error text carries, in characters.
inline constexpr std::size_t rejected_body_chars = 300;
}  // namespace detail

// 2xx: the reply unchanged. 401: Unlinked. Other 4xx: Rejected with the code, its reason phrase
// and the body's first 300 characters (invalid UTF-8 replaced; an unreadable body counts as
// empty). Anything else: Server with the code.
ApiResult<ApiReply> check_status(ApiReply reply);

// Sends one request to base + path with the target's client and checks its status. Failing to
// build or send it (a base that is no valid address, an http address that is not on this machine,
// a token that cannot go into a header, no connection, a TLS failure, the time-out) gives
// Unreachable. The login is taken out of the reply's body before check_status reads it: out of
// every text of a JSON body, and out of the start of a refusal's. Used for GET /me and
// POST /position, and by the requests below.
asio::awaitable<ApiResult<ApiReply>> send_request(ApiTarget target, ApiRequest request);

// `text` with every echo of `login` replaced by "[login hidden]": the login whole, as it stands or
// escaped, wrapped over lines or broken by tags at any point, and every piece of it of at least 8
// consecutive characters; fewer never. For a text that a reply carries beside a login of its own
// (the driver's name of an approved link).
std::string hide_login(std::string text, std::string_view login);

// The whole body of a checked reply, or Unreachable when it could not be read.
ApiResult<std::string> reply_body(const ApiReply& reply);

// The text Unreachable carries for a 2xx reply that is not the JSON a caller expected.
std::string_view undecodable_reply_text();

// The body read strictly as one T (white space around it allowed); Unreachable with
// undecodable_reply_text() when it is not. The reader's own description is not shown anywhere.
template <class T>
ApiResult<T> read_reply(const ApiReply& reply) {
  ApiResult<std::string> body = reply_body(reply);
  if (!body) return tl::unexpected(body.error());
  json::Result<T> value = json::parse<T>(*body);
  if (!value) return tl::unexpected(ApiError::unreachable(std::string(undecodable_reply_text())));
  return std::move(*value);
}

// The server's verdict on an uploaded job.
struct JobAccepted {
  std::string id;
  std::string status;
  std::vector<std::string> flag_reasons;
  std::optional<RankUp> rank_up;
  std::optional<FlagInfo> flag;
  std::vector<Achievement> achievements;
  friend bool operator==(const JobAccepted&, const JobAccepted&) = default;
};

bool read_json(json::Reader& r, JobAccepted& v);

// What a job upload is sent as: the upload in its compact form (the same object as an element of
// queue.json, only without white space).
std::string job_body(const telemetry::JobUpload& upload);

// POST /api/v1/tracker/jobs with a job's body (job_body), the one way a job goes to a server; the
// verdict, or Unreachable when a 2xx reply is not a readable JobAccepted (the job then stays
// queued).
asio::awaitable<ApiResult<JobAccepted>> post_job(ApiTarget target, std::optional<std::string> token,
                                                 std::string body);

// POST of a generic JSON value, its object keys written in byte order at every depth; the checked
// reply, for the caller to read (the pairing calls).
asio::awaitable<ApiResult<ApiReply>> post_json(ApiTarget target, std::string path,
                                               std::optional<std::string> token,
                                               nlohmann::json value);

// ---------------------------------------------------------------------------------------------
// Downloads

// Receives a download's body piece by piece as it arrives, with the size the server announced for
// it (its Content-Length read as a decimal number; nothing when there is none or an unreadable
// one). Returning false stops the download.
using DownloadSink =
    std::function<bool(std::string_view chunk, std::optional<std::uint64_t> announced)>;

struct DownloadRequest {
  // The whole address, under the same rules as every request: https, or http to this machine.
  std::string address;
  // The body may never grow past this, whatever the server announces.
  std::uint64_t max_bytes = 0;
  DownloadSink on_chunk;
  // The whole exchange must be over within time_limit, plus one second for every bytes_per_second
  // bytes of the body that have come: a large file may take long on a slow line as long as it
  // comes at that rate, a trickle may not take for ever, whatever size was announced. A zero
  // time_limit sets no limit.
  std::chrono::milliseconds time_limit{0};
  std::uint64_t bytes_per_second = 0;
};

struct DownloadError {
  enum class Kind {
    unreachable,  // no reply: no connection, a refused address, TLS, no byte for the client's time-out
    timed_out,    // the reply was not over within the request's time limit
    too_large,    // the body went past max_bytes, or was announced so
    unreadable,   // the body broke off, disagreed with its announced size, or the sink stopped it
  };
  Kind kind = Kind::unreachable;
  std::string detail;  // what happened, in words
  friend bool operator==(const DownloadError&, const DownloadError&) = default;
};

// A GET whose body is handed to the sink instead of being kept, for files too large for a reply.
// The result is the reply's status; only a 2xx body reaches the sink, any other is dropped. A
// download fails when nothing arrives for the client's time-out, and when it passes the request's
// time limit. The sink is called on a thread of the blocking pool.
asio::awaitable<tl::expected<std::uint16_t, DownloadError>> download(HttpClient client, DownloadRequest request);

}  // namespace quobe::tracker
