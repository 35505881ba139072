#pragma once
// The records a delivery passes through, from the job the reader confirms to the entry the web
// service receives. They are plain values: every record owns its texts and lists, and copies are
// deep. Their JSON forms live in records_json.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quobe::telemetry {

enum class Game { ets2, ats };
enum class JobKind { cargo, car, passengers };
enum class JobStatus { delivered, cancelled };

// "ets2" / "ats": the game wherever a record, payload or request names it.
std::string_view game_json(Game game);
// "Euro Truck Simulator 2" / "American Truck Simulator": texts for the player and the log.
std::string_view game_full_name(Game game);
// "ETS2" / "ATS": the tray text, the pages' badges and the Discord status.
std::string_view game_short_name(Game game);

std::string_view job_kind_json(JobKind kind);
std::string_view job_status_json(JobStatus status);

// A world position in metres on the game's horizontal plane; written [x, z].
struct RoutePoint {
  double x = 0;
  double z = 0;
  friend bool operator==(const RoutePoint&, const RoutePoint&) = default;
};

struct Fine {
  std::string offence;
  std::int64_t amount = 0;
  friend bool operator==(const Fine&, const Fine&) = default;
};
struct Toll {
  std::int64_t amount = 0;
  friend bool operator==(const Toll&, const Toll&) = default;
};
struct Ferry {
  std::string source;
  std::string target;
  std::int64_t amount = 0;
  friend bool operator==(const Ferry&, const Ferry&) = default;
};
struct Train {
  std::string source;
  std::string target;
  std::int64_t amount = 0;
  friend bool operator==(const Train&, const Train&) = default;
};

// A fine, toll, ferry or train crossing; the alternatives keep the order of their JSON tags.
using JobEvent = std::variant<Fine, Toll, Ferry, Train>;

// "fine", "toll", "ferry" or "train".
std::string_view job_event_json(const JobEvent& event);

// What a job is. Two values describe the same job exactly when all ten fields are equal.
struct JobInfo {
  std::string source_city;
  std::string destination_city;
  std::string source_company;
  std::string destination_company;
  std::string cargo;
  double cargo_mass_kg = 0;
  double planned_distance_km = 0;
  std::int64_t income = 0;
  JobKind kind = JobKind::cargo;
  std::optional<std::uint32_t> passengers;
  friend bool operator==(const JobInfo&, const JobInfo&) = default;
};

// An event of a job, at_ms milliseconds after the job's clock zero.
struct TimedEvent {
  std::uint64_t at_ms = 0;
  JobEvent event;
  friend bool operator==(const TimedEvent&, const TimedEvent&) = default;
};

// The route recorder: turns positions arriving four times a second into a short polyline that
// still follows the road. A spacing or tolerance not above 0 means the default (1000 m, 2.5 m).
// A route never holds more points than this once a point has been committed.
inline constexpr std::size_t route_max_points = 5000;

struct Route {
  std::vector<RoutePoint> points;
  double spacing_m = 0;
  double tolerance_m = 0;
  std::vector<RoutePoint> pending;

  // Both ignore a position that is not finite: it has no place on a map.
  void push(double x, double z);
  void commit(double x, double z);

  // The tolerance and spacing the recorder works with: its defaults until a re-simplification
  // has doubled them.
  double tolerance_in_effect() const;
  double spacing_in_effect() const;

  // What push keeps of the pending positions so that a push costs the same after any time on the
  // road, whatever their number (route.cpp says how). It is no part of the route's value: it is
  // rebuilt from the pending positions when they, the last committed point or the tolerance
  // changed by other means than push.
  struct Corridor {
    RoutePoint from;            // the last committed point it was built for
    double tolerance = 0;       // and the tolerance
    std::size_t count = 0;      // the number of pending positions it covers
    RoutePoint last;            // the last of them
    bool exact = true;          // every position covered lay inside the cone when it was added
    bool bounded = false;       // some covered position lies farther than the tolerance from from
    RoutePoint low, high;       // the cone's clockwise and counter-clockwise edges, seen from from
    RoutePoint low_point, high_point;  // the positions that set them
    double reach2 = 0;          // the largest squared distance from from of a bounding position
  };
  Corridor corridor;

  friend bool operator==(const Route& a, const Route& b) {
    return a.points == b.points && a.spacing_m == b.spacing_m && a.tolerance_m == b.tolerance_m &&
           a.pending == b.pending;
  }
};

// Douglas-Peucker with a spacing split, without recursion.
std::vector<RoutePoint> simplify_route(const std::vector<RoutePoint>& points, double tolerance,
                                       double spacing);

// The job being driven, as the tracking loop keeps it and current-job.json saves it.
struct JobSnapshot {
  Game game = Game::ets2;
  JobInfo job;
  double odometer_start_km = 0;
  double max_speed_ms = 0;
  std::uint64_t started_at_ms = 0;
  std::vector<TimedEvent> events;
  std::optional<double> last_fuel_l;
  std::optional<double> fuel_used_l;
  Route route;
  friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

// The job as it ended.
struct FinishedJob {
  Game game = Game::ets2;
  JobInfo job;
  JobStatus status = JobStatus::delivered;
  double driven_km = 0;
  double odometer_start_km = 0;
  double odometer_end_km = 0;
  double max_speed_kmh = 0;
  double cargo_damage = 0;
  std::uint64_t started_at_ms = 0;
  std::uint64_t finished_at_ms = 0;
  std::optional<double> fuel_used_l;
  std::optional<std::int64_t> revenue;
  std::optional<double> game_distance_km;
  std::optional<double> passenger_satisfaction;
  std::vector<TimedEvent> events;
  std::vector<RoutePoint> route;
  friend bool operator==(const FinishedJob&, const FinishedJob&) = default;
};

// One entry of the upload queue and the body of an upload request.
struct JobUpload {
  std::string client_job_id;
  std::string started_at;
  std::string finished_at;
  bool multiplayer = false;
  bool promods = false;
  FinishedJob job;
  friend bool operator==(const JobUpload&, const JobUpload&) = default;
};

// Where a reader left the shared block: the toggles whose changes the tracked job already holds,
// and what tells that block apart from one made afresh (the object, the game and its clocks, which
// only go forward while the game runs). A reader started later takes up from it, so that a
// delivery the game reported while the tracker was down still ends the job.
struct ToggleMark {
  std::string object;  // the shared-memory object's identity
  Game game = Game::ets2;
  std::uint64_t render_time_us = 0;
  std::uint64_t simulation_time_us = 0;
  std::uint64_t paused_simulation_time_us = 0;
  bool delivered = false;
  bool cancelled = false;
  bool fined = false;
  bool tollgate = false;
  bool ferry = false;
  bool train = false;
  friend bool operator==(const ToggleMark&, const ToggleMark&) = default;
};

// current-job.json. `block` is an addition that an older tracker skips as an unknown key.
struct SavedJob {
  std::uint32_t version = 1;
  std::string saved_at;
  std::string clock_zero;
  JobSnapshot job;
  std::optional<ToggleMark> block;
  friend bool operator==(const SavedJob&, const SavedJob&) = default;
};

// "Berlin to Praha", "... by car", "..., 12 passengers", "..., 1 passenger", "... by coach".
std::string job_summary(const JobInfo& job);

// A deep copy; the same client_job_id.
JobUpload clone_job_upload(const JobUpload& upload);

}  // namespace quobe::telemetry
