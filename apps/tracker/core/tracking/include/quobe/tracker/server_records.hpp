#pragma once
// Records that the server link and the tracker's state share: the server's verdict on a job and
// its parts, the login and the profile kept from the account, a link attempt as the pages see it,
// the notice of an accepted job, a live position report, a job copy waiting for the testing site,
// and the servers the state carries for the server link. Plain values; their JSON forms are in
// server_records_json.hpp, their behaviour lives with the server link, which the tracking module
// never uses.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quobe/telemetry/records.hpp"

namespace quobe::tracker {

struct RankUp {
  std::string rank;
  std::optional<std::string> previous;
  friend bool operator==(const RankUp&, const RankUp&) = default;
};

struct FlagInfo {
  std::vector<std::string> notes;
  std::string next;
  std::optional<std::string> fix;
  friend bool operator==(const FlagInfo&, const FlagInfo&) = default;
};

struct Achievement {
  std::string id;
  std::string title;
  std::string description;
  friend bool operator==(const Achievement&, const Achievement&) = default;
};

// The login: kept in auth.json. The token is a secret and never reaches a log line or the pages.
struct Auth {
  std::string token;
  std::string driver_name;
  friend bool operator==(const Auth&, const Auth&) = default;
};

struct Company {
  std::string name;
  std::string slug;
  friend bool operator==(const Company&, const Company&) = default;
};

// What the last successful account refresh said of the driver; nothing of it is stored.
struct Profile {
  std::optional<std::string> driver_id;
  std::optional<std::string> discord_client_id;
  std::optional<std::string> presence_logo_url;
  std::optional<Company> company;
  bool miles = false;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// A link attempt in progress, as the pages show it.
struct PairingInfo {
  std::string user_code;
  std::string verification_url;
  // The verification page could not be opened in a browser: the pages show its address to type.
  bool open_failed = false;
  friend bool operator==(const PairingInfo&, const PairingInfo&) = default;
};

// The notice of one accepted upload, for the job popup.
struct PopupNotice {
  std::string status;
  std::string job_id;
  std::string from;
  std::string to;
  std::vector<std::string> facts;
  std::optional<std::string> rank;
  std::optional<FlagInfo> flag;
  std::vector<Achievement> achievements;
  std::string summary;
  friend bool operator==(const PopupNotice&, const PopupNotice&) = default;
};

struct PathPoint {
  double x = 0;
  double z = 0;
  std::uint32_t age_ms = 0;
  friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct JobCities {
  std::string source_city;
  std::string destination_city;
  friend bool operator==(const JobCities&, const JobCities&) = default;
};

// One live position post.
struct PositionReport {
  telemetry::Game game = telemetry::Game::ets2;
  bool multiplayer = false;
  std::optional<std::string> server;
  double x = 0;
  double z = 0;
  double speed_kmh = 0;
  std::string at;
  std::optional<JobCities> job;
  std::vector<PathPoint> path;
  std::optional<std::uint32_t> crossings;
  bool promods = false;
  friend bool operator==(const PositionReport&, const PositionReport&) = default;
};

// A job copy waiting for the testing site; queued_at in whole seconds since 1970 (UTC).
struct QueuedCopy {
  std::uint64_t queued_at = 0;
  telemetry::JobUpload upload;
  friend bool operator==(const QueuedCopy&, const QueuedCopy&) = default;
};

// The handle of an HTTP client: the server link builds one (build_http_client) and sends through
// it; to everyone else it is opaque. Copies share the client.
class HttpClient {
 public:
  struct Impl;
  // A client that was never built: every request through it fails as unreachable.
  HttpClient() = default;
  explicit HttpClient(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<const Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// A base address and the client used for it: the web service's and the testing site's.
struct ApiTarget {
  std::string base;
  HttpClient client;
};

}  // namespace quobe::tracker
