// The transport: one libcurl easy handle per request, run on the blocking pool. The requests of a
// client share name lookups and TLS sessions through a curl share handle (not connections: libcurl
// cannot share those safely between threads).
//
// libcurl is opened by the first request, not linked: a program that links it has the dynamic
// linker load and bind it and the thirty-odd libraries it brings (TLS, Kerberos, LDAP, SSH, ...)
// before its main function, on the way to the tray icon, for requests that come later.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "quobe/platform/ascii.hpp"
#include "quobe/platform/shared_library.hpp"
#include "login_echo.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {

// A reply body larger than this is refused rather than kept in memory: no reply of the tracker API
// comes near it.
constexpr std::size_t max_reply_bytes = std::size_t{16} << 20;

namespace {

// The functions of libcurl used here, declared as its header declares them.
struct Curl {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_share_init) share_init;
  decltype(&curl_share_setopt) share_setopt;
  decltype(&curl_share_cleanup) share_cleanup;
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_strerror) url_strerror;
  decltype(&curl_free) free;
};

// Opened, bound and started by whichever thread needs it first; later callers find the outcome,
// and a library that could not be had makes every request fail with the reason.
const tl::expected<Curl, std::string>& curl_library() {
  static const tl::expected<Curl, std::string> loaded = []() -> tl::expected<Curl, std::string> {
    auto library = platform::SharedLibrary::open(QUOBE_CURL_SONAME, "the HTTP library");
    if (!library) return tl::unexpected(std::move(library.error()));
    Curl c{};
    auto bound = library->bind_all(
        c.global_init, "curl_global_init", c.easy_init, "curl_easy_init", c.easy_setopt, "curl_easy_setopt",
        c.easy_getinfo, "curl_easy_getinfo", c.easy_perform, "curl_easy_perform", c.easy_cleanup,
        "curl_easy_cleanup", c.easy_strerror, "curl_easy_strerror", c.slist_append, "curl_slist_append",
        c.slist_free_all, "curl_slist_free_all", c.share_init, "curl_share_init", c.share_setopt,
        "curl_share_setopt", c.share_cleanup, "curl_share_cleanup", c.url, "curl_url", c.url_set, "curl_url_set",
        c.url_get, "curl_url_get", c.url_cleanup, "curl_url_cleanup", c.url_strerror, "curl_url_strerror",
        c.free, "curl_free");
    if (!bound) return tl::unexpected(std::move(bound.error()));
    if (const CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return tl::unexpected(fmt::format("the HTTP library didn't start: {}", c.easy_strerror(rc)));
    }
    return c;
  }();
  return loaded;
}

}  // namespace

struct HttpClient::Impl {
  std::string user_agent;
  long timeout_ms = 0;
  mutable std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (share_ != nullptr) curl_library()->share_cleanup(share_);
  }

  // The share handle, made with the client's first request; nothing when the HTTP library cannot
  // be had or cannot share.
  tl::expected<CURLSH*, std::string> share() const;

 private:
  mutable std::once_flag share_made_;
  mutable CURLSH* share_ = nullptr;
  mutable std::string share_error_;
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<const HttpClient::Impl*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<const HttpClient::Impl*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

// Only made once the library is there.
struct EasyDeleter {
  void operator()(CURL* h) const { curl_library()->easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_library()->url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_library()->slist_free_all(l); }
};
struct CurlText {
  void operator()(char* p) const { curl_library()->free(p); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using OwnedText = std::unique_ptr<char, CurlText>;

struct Transfer {
  std::string body;
  bool too_large = false;
  // The blank line after the final status's headers has come: what follows is the body.
  bool headers_done = false;

  // A download hands its body to the request's sink instead of keeping it.
  const DownloadRequest* download = nullptr;
  CURL* handle = nullptr;
  std::optional<std::uint64_t> announced;  // the final status's Content-Length
  std::uint64_t received = 0;
  std::optional<DownloadError> failure;  // why the download was stopped
  bool dropped = false;  // the body of a status that is not 2xx was left unread
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// The value of a Content-Length header line, when the line is one and its value a decimal number.
std::optional<std::uint64_t> content_length(std::string_view line);

std::size_t on_download_body(Transfer& t, std::string_view chunk) {
  long status = 0;
  curl_library()->easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    t.dropped = true;
    return 0;
  }
  using Kind = DownloadError::Kind;
  const std::uint64_t cap = t.download->max_bytes;
  if (t.announced && *t.announced > cap) {
    t.failure = DownloadError{
        Kind::too_large, fmt::format("the server announced {} bytes, more than the {} allowed", *t.announced, cap)};
  } else if (t.announced && chunk.size() > *t.announced - t.received) {
    t.failure = DownloadError{Kind::unreadable,
                              fmt::format("the server sent more than the {} bytes it announced", *t.announced)};
  } else if (chunk.size() > cap - t.received) {
    t.failure = DownloadError{Kind::too_large, fmt::format("the download went past the {} bytes allowed", cap)};
  } else if (!t.download->on_chunk(chunk, t.announced)) {
    t.failure = DownloadError{Kind::unreadable, "the download was stopped"};
  }
  if (t.failure) return 0;
  t.received += chunk.size();
  return chunk.size();
}

// The time a download may take as far as it has come: the request's own limit, and a second more
// for every bytes_per_second bytes received. Neither an announced size nor the cap buys time: a
// server that announces none, or a wrong one, and trickles ends at the same pace as any other.
std::chrono::milliseconds download_time_limit(const Transfer& t) {
  const DownloadRequest& r = *t.download;
  std::chrono::milliseconds limit = r.time_limit;
  if (r.bytes_per_second > 0) {
    limit += std::chrono::seconds((t.received + r.bytes_per_second - 1) / r.bytes_per_second);
  }
  return limit;
}

// libcurl calls this while a download runs, about once a second when nothing arrives.
int on_download_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->download->time_limit.count() <= 0) return 0;
  const std::chrono::milliseconds limit = download_time_limit(*t);
  if (std::chrono::steady_clock::now() - t->started < limit) return 0;
  t->failure = DownloadError{DownloadError::Kind::timed_out,
                             fmt::format("the download took longer than the {} s allowed",
                                         std::chrono::ceil<std::chrono::seconds>(limit).count())};
  return 1;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->download != nullptr) return on_download_body(*t, std::string_view(data, n));
  if (t->body.size() + n > max_reply_bytes) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->headers_done = false;  // an interim reply (1xx) is followed by another status line
    t->announced.reset();
  } else if (line == "\r\n" || line == "\n") {
    t->headers_done = true;
  } else if (auto length = content_length(line)) {
    t->announced = length;
  }
  return size * count;
}

// A header value may not hold control characters: a line break would start a header of its own.
bool header_safe(std::string_view value) {
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// 127.0.0.0/8 in dotted form.
bool ipv4_loopback(std::string_view host) {
  int parts = 0;
  int first = -1;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    i = end + 1;
  }
  return parts == 4 && first == 127;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::ascii_iequal(text.substr(0, prefix.size()), prefix);
}

std::optional<std::uint64_t> content_length(std::string_view line) {
  constexpr std::string_view name = "content-length:";
  if (!starts_with_ascii_ci(line, name)) return std::nullopt;
  std::string_view value = line.substr(name.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' ||
                            value.back() == '\t')) {
    value.remove_suffix(1);
  }
  if (value.empty() || value.size() > 19) return std::nullopt;  // 19 digits always fit
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

bool loopback_host(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return platform::ascii_iequal(host, "localhost") || host == "[::1]" || ipv4_loopback(host);
}

std::string url_part(const Curl& curl, CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl.url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  OwnedText owned(text);
  return std::string(owned.get());
}

// Parses the address and refuses anything but https, and http to this machine: the login and the
// jobs never travel in the clear.
ApiResult<Url> parse_address(const Curl& curl, const std::string& address) {
  Url url(curl.url());
  if (!url) return tl::unexpected(ApiError::unreachable("out of memory"));
  const CURLUcode rc = curl.url_set(url.get(), CURLUPART_URL, address.c_str(), 0);
  if (rc != CURLUE_OK) {
    // The address itself is not shown: it may carry a user name and password.
    return tl::unexpected(ApiError::unreachable(
        fmt::format("the server address is not a valid web address ({})", curl.url_strerror(rc))));
  }
  const std::string scheme = url_part(curl, url.get(), CURLUPART_SCHEME);
  const std::string host = url_part(curl, url.get(), CURLUPART_HOST);
  if (platform::ascii_iequal(scheme, "https")) return url;
  if (platform::ascii_iequal(scheme, "http") && loopback_host(host)) return url;
  const std::string where = host.empty() ? scheme + " address" : scheme + "://" + host;
  return tl::unexpected(ApiError::unreachable(
      fmt::format("refused to send to {}: Quobe talks to its server only over https", where)));
}

// The length of a run of decimal digits at text[at].
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at;
}

// Removes every piece of `text` that reads `before`, a number, then `after`.
void erase_counted(std::string& text, std::string_view before, std::string_view after) {
  for (std::size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    const std::size_t digits = digits_at(text, at + before.size());
    if (digits == 0) continue;
    const std::size_t end = at + before.size() + digits;
    if (std::string_view(text).substr(end).starts_with(after)) text.erase(at, end + after.size() - at);
  }
}

// libcurl's description without what changes from one try to the next: the elapsed time ("... port
// 443 after 12 ms: ...", "Operation timed out after 15001 milliseconds ...") and how much of the
// reply had come ("... with 0 out of 1234 bytes received", "... with 512 bytes received"). The same
// failure must read the same at every try, or an upload that fails every 30 s would write a new log
// line each time.
std::string without_progress(std::string text) {
  erase_counted(text, " after ", " milliseconds");
  erase_counted(text, " after ", " ms");
  for (std::size_t at = text.find(" with "); at != std::string::npos; at = text.find(" with ", at + 1)) {
    std::size_t end = at + 6;
    std::size_t digits = digits_at(text, end);
    if (digits == 0) continue;
    end += digits;
    if (std::string_view(text).substr(end).starts_with(" out of ")) {
      digits = digits_at(text, end + 8);
      if (digits == 0) continue;
      end += 8 + digits;
    }
    constexpr std::string_view received = " bytes received";
    if (std::string_view(text).substr(end).starts_with(received)) text.erase(at, end + received.size() - at);
  }
  return text;
}

// What went wrong with a download that libcurl has ended, if anything: a reply that is not 2xx is
// no failure of the download (its body is left unread).
std::optional<DownloadError> download_failure(const Curl& curl, CURLcode rc, std::uint16_t status,
                                              const Transfer& transfer, const char* error_text) {
  using Kind = DownloadError::Kind;
  if (transfer.dropped || (rc == CURLE_OK && (status < 200 || status > 299))) return std::nullopt;
  if (transfer.failure) return transfer.failure;
  if (rc != CURLE_OK) {
    // A reply whose body broke off came from somewhere; no reply at all is no connection.
    return DownloadError{transfer.headers_done ? Kind::unreadable : Kind::unreachable,
                         without_progress(error_text[0] != '\0' ? error_text : curl.easy_strerror(rc))};
  }
  if (transfer.announced && transfer.received != *transfer.announced) {
    return DownloadError{Kind::unreadable, fmt::format("the download ended after {} of the {} bytes announced",
                                                       transfer.received, *transfer.announced)};
  }
  return std::nullopt;
}

// One request; a download's own failures are left in its transfer.
ApiResult<ApiReply> perform(const HttpClient::Impl& client, const std::string& address,
                            const ApiRequest& request, Transfer& transfer) {
  const DownloadRequest* download = transfer.download;
  if (request.token && !header_safe(*request.token)) {
    return tl::unexpected(ApiError::unreachable(
        "the login holds characters that can't be sent in a request header; link the tracker again"));
  }
  const auto& loaded = curl_library();
  if (!loaded) return tl::unexpected(ApiError::unreachable(loaded.error()));
  const Curl& curl = *loaded;
  const auto share = client.share();
  if (!share) return tl::unexpected(ApiError::unreachable(share.error()));
  ApiResult<Url> url = parse_address(curl, address);
  if (!url) return tl::unexpected(url.error());

  Easy easy(curl.easy_init());
  if (!easy) return tl::unexpected(ApiError::unreachable("the HTTP library couldn't start a request"));
  CURL* h = easy.get();

  HeaderList headers;
  auto add_header = [&headers, &curl](const std::string& line) {
    curl_slist* grown = curl.slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  bool headers_ok = true;
  if (request.body) headers_ok = headers_ok && add_header("Content-Type: application/json");
  if (request.token) headers_ok = headers_ok && add_header("Authorization: Bearer " + *request.token);
  if (request.method == HttpMethod::post) {
    // No "Expect: 100-continue" wait before a larger body.
    headers_ok = headers_ok && add_header("Expect:");
    if (!request.body) headers_ok = headers_ok && add_header("Content-Type:");
  }
  if (!headers_ok) return tl::unexpected(ApiError::unreachable("out of memory"));

  transfer.handle = h;
  char error_text[CURL_ERROR_SIZE] = {};
  bool set_ok = true;
  auto set = [&set_ok](CURLcode rc) { set_ok = set_ok && rc == CURLE_OK; };
  const auto setopt = curl.easy_setopt;
  set(setopt(h, CURLOPT_CURLU, url->get()));
  set(setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(setopt(h, CURLOPT_VERBOSE, 0L));
  set(setopt(h, CURLOPT_NOSIGNAL, 1L));
  if (download == nullptr) {
    set(setopt(h, CURLOPT_TIMEOUT_MS, client.timeout_ms));
  } else {
    set(setopt(h, CURLOPT_CONNECTTIMEOUT_MS, client.timeout_ms));
    set(setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, client.timeout_ms / 1000)));
    set(setopt(h, CURLOPT_XFERINFOFUNCTION, on_download_progress));
    set(setopt(h, CURLOPT_XFERINFODATA, &transfer));
    set(setopt(h, CURLOPT_NOPROGRESS, 0L));
  }
  set(setopt(h, CURLOPT_USERAGENT, client.user_agent.c_str()));
  set(setopt(h, CURLOPT_SHARE, *share));
  set(setopt(h, CURLOPT_ERRORBUFFER, error_text));
  set(setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  if (request.method == HttpMethod::post) {
    const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view();
    set(setopt(h, CURLOPT_POST, 1L));
    set(setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
    set(setopt(h, CURLOPT_POSTFIELDS, body.data()));
  } else {
    set(setopt(h, CURLOPT_HTTPGET, 1L));
  }
  if (!set_ok) return tl::unexpected(ApiError::unreachable("the HTTP library refused the request's settings"));

  const CURLcode rc = curl.easy_perform(h);
  long status = 0;
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  if (download != nullptr) {
    transfer.failure = download_failure(curl, rc, static_cast<std::uint16_t>(status), transfer, error_text);
    return ApiReply{static_cast<std::uint16_t>(status), std::string(), std::nullopt};
  }
  if (rc == CURLE_OK) {
    return ApiReply{static_cast<std::uint16_t>(status), std::move(transfer.body), std::nullopt};
  }
  std::string why = transfer.too_large
                        ? fmt::format("the reply is larger than {} MiB", max_reply_bytes >> 20)
                        : without_progress(error_text[0] != '\0' ? error_text : curl.easy_strerror(rc));
  if (transfer.headers_done && status >= 200 && status <= 999) {
    // The reply came, its body did not: the status still decides, as far as it can without it.
    return ApiReply{static_cast<std::uint16_t>(status), std::string(), std::move(why)};
  }
  return tl::unexpected(ApiError::unreachable(std::move(why)));
}

}  // namespace

bool secure_web_address(std::string_view address) {
  // The address goes to another program as it stands, so it must look like what the parser saw:
  // no leading blank or dash, no line break, no scheme-relative or abbreviated form.
  if (address.find(' ') != std::string_view::npos || !header_safe(address)) return false;
  if (!starts_with_ascii_ci(address, "https://") && !starts_with_ascii_ci(address, "http://")) {
    return false;
  }
  // Unchecked is unsafe: without the HTTP library the address is not opened.
  const auto& curl = curl_library();
  return curl && parse_address(*curl, std::string(address)).has_value();
}

std::string_view http_library() { return QUOBE_CURL_SONAME; }

tl::expected<void, std::string> load_http_library() {
  const auto& curl = curl_library();
  if (!curl) return tl::unexpected(curl.error());
  return {};
}

tl::expected<CURLSH*, std::string> HttpClient::Impl::share() const {
  std::call_once(share_made_, [this] {
    const auto& loaded = curl_library();
    if (!loaded) {
      share_error_ = loaded.error();
      return;
    }
    const Curl& curl = *loaded;
    CURLSH* made = curl.share_init();
    bool ok = made != nullptr && curl.share_setopt(made, CURLSHOPT_LOCKFUNC, lock_share) == CURLSHE_OK &&
              curl.share_setopt(made, CURLSHOPT_UNLOCKFUNC, unlock_share) == CURLSHE_OK &&
              curl.share_setopt(made, CURLSHOPT_USERDATA, static_cast<const void*>(this)) == CURLSHE_OK;
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      ok = ok && curl.share_setopt(made, CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    if (ok) {
      share_ = made;
    } else {
      if (made != nullptr) curl.share_cleanup(made);
      share_error_ = "the HTTP library couldn't share its caches";
    }
  });
  if (share_ == nullptr) return tl::unexpected(share_error_);
  return share_;
}

tl::expected<HttpClient, std::string> build_http_client(const HttpClientSettings& settings) {
  // The text setup stops the program with: what it expected, then why it did not hold.
  auto failed = [](std::string_view why) {
    return tl::unexpected(fmt::format("HTTP client config is valid: {}", why));
  };
  if (settings.timeout.count() <= 0) return failed("the time-out must be above zero");
  // The HTTP library waits for the first request (see the top of this file).
  auto impl = std::make_shared<HttpClient::Impl>();
  impl->user_agent = settings.user_agent;
  impl->timeout_ms = static_cast<long>(settings.timeout.count());
  return HttpClient(std::move(impl));
}

std::string hide_login(std::string text, std::string_view login) {
  return detail::hide_login(std::move(text), login);
}

asio::awaitable<ApiResult<ApiReply>> send_request(ApiTarget target, ApiRequest request) {
  std::shared_ptr<const HttpClient::Impl> client = target.client.impl();
  if (!client) co_return tl::unexpected(ApiError::unreachable("no HTTP client was set up"));
  std::string address = target.base + request.path;
  // The job is a local, not a temporary inside the co_await (see runtime.hpp).
  auto job = [client = std::move(client), address = std::move(address), request = std::move(request)] {
    Transfer transfer;
    ApiResult<ApiReply> reply = perform(*client, address, request, transfer);
    // Any text of any reply may be shown: the login leaves the body before anything reads it.
    // An accepted reply's texts are the strings of its JSON; a refusal's body becomes a text as
    // it stands, and is searched before it is cut, only as far as that text can reach (at most 4
    // bytes a character).
    const bool accepted = reply && reply->status >= 200 && reply->status <= 299;
    if (reply && request.token) {
      reply->body = accepted ? detail::hide_login_in_document(std::move(reply->body), *request.token)
                             : detail::hide_login(std::move(reply->body), *request.token,
                                                  4 * detail::rejected_body_chars);
    }
    return reply;
  };
  ApiResult<ApiReply> reply = co_await run_blocking(std::move(job));
  if (!reply) co_return tl::unexpected(std::move(reply.error()));
  co_return check_status(std::move(*reply));
}

asio::awaitable<tl::expected<std::uint16_t, DownloadError>> download(HttpClient client, DownloadRequest request) {
  std::shared_ptr<const HttpClient::Impl> impl = client.impl();
  if (!impl) co_return tl::unexpected(DownloadError{DownloadError::Kind::unreachable, "no HTTP client was set up"});
  auto job = [impl = std::move(impl),
              request = std::move(request)]() -> tl::expected<std::uint16_t, DownloadError> {
    Transfer transfer;
    transfer.download = &request;
    ApiResult<ApiReply> reply = perform(*impl, request.address, ApiRequest{}, transfer);
    if (!reply) return tl::unexpected(DownloadError{DownloadError::Kind::unreachable, reply.error().detail});
    if (transfer.failure) return tl::unexpected(std::move(*transfer.failure));
    return reply->status;
  };
  co_return co_await run_blocking(std::move(job));
}

}  // namespace quobe::tracker
