#include "quobe/telemetry/reader.hpp"

#include <quobe/json/utf8.hpp>

#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

#include "finite.hpp"

namespace quobe::telemetry {

namespace {

std::span<std::byte> bytes_of(TelemetryBlock& block) {
  return {reinterpret_cast<std::byte*>(&block), sizeof block};
}

// ---- texts ----------------------------------------------------------------------------------

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto [cp, length] = json::first_code_point(s);
    if (!json::is_white_space(cp)) {
      break;
    }
    s.remove_prefix(length);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    if (!json::is_white_space(json::first_code_point(s.substr(start)).first)) {
      break;
    }
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// A char[n] field: up to its first zero byte, or all n bytes when the writer filled it.
std::string field_text(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  return std::string(trim_white_space(json::to_valid_utf8(field)));
}

template <std::size_t N>
std::string text(const char (&field)[N]) {
  return field_text(std::string_view(field, N));
}

// ---- numbers --------------------------------------------------------------------------------

// Also turns -0 into 0.
double at_least_zero(double v) { return v > 0 ? v : 0.0; }

double unit_interval(double v) { return std::min(at_least_zero(finite_or_zero(v)), 1.0); }

std::uint64_t elapsed_ms(platform::BootTime from, platform::BootTime to) {
  if (to <= from) {
    return 0;
  }
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// ---- the block's parts ----------------------------------------------------------------------

std::optional<Game> game_of(std::uint32_t value) {
  switch (value) {
    case game_ets2:
      return Game::ets2;
    case game_ats:
      return Game::ats;
    default:
      return std::nullopt;
  }
}

bool same_layout(const TelemetryBlock& block) {
  return block.scs_values.telemetry_plugin_revision == PLUGIN_REVID &&
         block.quobe.revision == QUOBE_ZONE_REVISION;
}

std::optional<JobInfo> job_candidate(const TelemetryBlock& block) {
  if (block.special_b.onJob == 0) {
    return std::nullopt;
  }
  JobInfo job;
  job.kind = block.quobe.jobKind == job_kind_passengers ? JobKind::passengers
             : block.quobe.jobKind == job_kind_car      ? JobKind::car
                                                       : JobKind::cargo;
  job.source_city = text(block.config_s.citySrc);
  job.destination_city = text(block.config_s.cityDst);
  job.source_company = text(block.config_s.compSrc);
  job.destination_company = text(block.config_s.compDst);
  job.cargo = text(block.config_s.cargo);
  job.cargo_mass_kg = at_least_zero(finite_or_zero(block.config_f.cargoMass));
  job.planned_distance_km = block.config_ui.plannedDistanceKm;
  job.income = static_cast<std::int64_t>(std::min<std::uint64_t>(
      block.config_ull.jobIncome, std::numeric_limits<std::int64_t>::max()));

  if (job.kind == JobKind::passengers) {
    if (block.quobe.busPassengersPlanned != 0) {
      job.passengers = block.quobe.busPassengersPlanned;
    }
    if (job.cargo.empty()) {
      job.cargo = "Passengers";
    }
    // A round trip starts and ends in one city; its middle stop says where it went.
    const std::uint32_t stages = block.quobe.busStageCount;
    if (stages >= 2 && job.source_city == job.destination_city) {
      const std::size_t middle = (std::min<std::size_t>(stages, bus_stop_count) - 1) / 2;
      std::string stop = text(block.quobe.busDestinationStop[middle]);
      if (!stop.empty()) {
        job.destination_city = std::move(stop);
      }
    }
  }
  if (job.source_city.empty() || job.destination_city.empty() || job.cargo.empty()) {
    return std::nullopt;
  }
  return job;
}

}  // namespace

// ---- free functions ---------------------------------------------------------------------------

std::string block_text(std::span<const std::byte> block, std::size_t offset, std::size_t width) {
  if (offset > block.size() || width > block.size() - offset) {
    return {};
  }
  return field_text(std::string_view(reinterpret_cast<const char*>(block.data()) + offset, width));
}

bool same_job(const JobInfo& a, const JobInfo& b) { return a == b; }

std::string plugin_revision_text(std::uint32_t found) {
  return fmt::format(
      "The telemetry plugin in the game is revision {}, but Quobe reads revision {}.", found,
      PLUGIN_REVID);
}

std::string foreign_block_text(std::string_view mapping_name) {
  return fmt::format(
      "A game's telemetry ({}) belongs to another user of this computer, so Quobe doesn't read "
      "it. Start the game as the user Quobe runs as to track its deliveries.",
      mapping_name);
}

std::string zone_revision_text(std::uint32_t found) {
  return fmt::format(
      "The telemetry plugin in the game is from another version of Quobe (it writes format {}, "
      "this tracker reads format {}). Update the plugin in Settings, Games, then restart the game.",
      found, QUOBE_ZONE_REVISION);
}

// ---- the reader -------------------------------------------------------------------------------

std::unique_ptr<TelemetryReader> TelemetryReader::create() {
  ReaderOptions options;
  options.mapping_name = mapping_name_from(std::getenv(mapping_name_variable));
  return std::make_unique<TelemetryReader>(std::move(options));
}

TelemetryReader::TelemetryReader(ReaderOptions options)
    : options_(std::move(options)),
      buffer_(std::make_unique<TelemetryBlock>()),
      results_buffer_(std::make_unique<TelemetryBlock>()) {
  if (!options_.clock) {
    options_.clock = std::make_shared<platform::RealClock>();
  }
  if (!options_.multiplayer_check) {
    options_.multiplayer_check = [known = std::make_shared<std::vector<int>>()](Game game) {
      return detect_multiplayer(game, *known);
    };
  }
  if (!options_.copy_block) {
    held_ = std::make_shared<platform::SharedMemoryReader>(options_.mapping_name);
    options_.copy_block = [held = held_](std::string_view, std::span<std::byte> out) {
      return held->copy(out);
    };
  }
  if (!options_.wait_for_block) {
    options_.wait_for_block = [](std::string_view name) { return platform::wait_for_shared_memory(name); };
  }
  created_at_ = options_.clock->boot_now();
  resume_ = std::move(options_.resume);
}

void TelemetryReader::reset() {
  previous_job_.reset();
  remembered_cargo_damage_ = 0;
  pending_events_ = {};
  previous_toggles_.reset();
  job_confirmed_ = false;
  previous_unpaused_ = false;
}

TelemetrySnapshot TelemetryReader::none(std::optional<std::string> error, bool keep_mp_cache) {
  reset();
  // Held only while a game runs: a block left behind is not kept alive by the tracker.
  if (held_) held_->close();
  if (!keep_mp_cache) {
    mp_cache_.reset();
  }
  error_text_ = std::move(error);
  return {};
}

// The block is copied from low to high addresses while the game may be writing it, and most of a
// delivery's results (revenue, distance, damage) lie below the toggles that announce them, so a
// copy taken just as a job ended can hold the new toggle next to the previous job's results. The
// game stores the results before it flips the toggle: a copy begun after the flip was seen holds
// them whole. A cancelled job takes nothing from the block, so only a delivery needs it.
const TelemetryBlock& TelemetryReader::results_block(const TelemetryBlock& first,
                                                     const std::string& identity) {
  const auto copied = options_.copy_block(options_.mapping_name, bytes_of(*results_buffer_));
  if (!copied) {
    return first;  // the game went away in between; the first copy is all there is
  }
  const TelemetryBlock& second = *results_buffer_;
  if (copied->identity != identity || second.sdkActive == 0 || !same_layout(second) ||
      second.scs_values.game != first.scs_values.game) {
    return first;  // not the block that announced the result any more
  }
  return second;
}

// A block made afresh (the game started again) is zero-filled, so its toggles would all read as
// flips against the mark: it takes up from the mark only when it is the same object of the same
// game and none of its clocks went back. The plug-in's clocks count on from the start of the
// game's process and the paused-simulation clock from the block's start, so a block of a new
// process or a block started again reads earlier on at least one of them.
bool TelemetryReader::resumes(const TelemetryBlock& block, const std::string& identity,
                              Game game) const {
  const ToggleMark& mark = *resume_;
  return mark.object == identity && mark.game == game &&
         block.renderTime >= mark.render_time_us &&
         block.simulationTime >= mark.simulation_time_us &&
         block.pausedSimulationTime >= mark.paused_simulation_time_us;
}

MultiplayerCheck TelemetryReader::multiplayer(Game game) {
  using namespace std::chrono_literals;
  const platform::MonoTime now = options_.clock->now();
  if (mp_cache_ && mp_cache_->game == game) {
    // A game that is gone is looked for more often, so that a block it left behind stops
    // counting soon after.
    const auto limit = mp_cache_->result == MultiplayerCheck::GameNotRunning ? 2s : 10s;
    if (now < mp_cache_->at ||
        std::chrono::duration_cast<std::chrono::seconds>(now - mp_cache_->at) < limit) {
      return mp_cache_->result;
    }
  }
  const MultiplayerCheck result = options_.multiplayer_check(game);
  mp_cache_ = MultiplayerCache{now, game, result};
  return result;
}

asio::awaitable<void> TelemetryReader::wait_for_game() {
  using namespace asio::experimental::awaitable_operators;
  platform::Clock& clock = *options_.clock;
  // Looked for now and then all the same, should the system miss telling of a block.
  const auto ended = co_await (options_.wait_for_block(options_.mapping_name) ||
                               clock.sleep_until(platform::saturating_add(clock.now(), block_look_interval)));
  if (ended.index() == 0 && !std::get<0>(ended)) cannot_wait_ = true;
  block_missing_ = false;
}

TelemetrySnapshot TelemetryReader::read() {
  auto copied = options_.copy_block(options_.mapping_name, bytes_of(*buffer_));
  block_missing_ = !copied && copied.error().kind == platform::ShmError::not_found;
  if (!copied) {
    // Another user's block is what another session's block is to the game's own system: not
    // there for this user. Said once per block all the same, or a player who started the game as
    // another user would wait for it without a word.
    if (copied.error().kind == platform::ShmError::not_ours && options_.notice &&
        copied.error().object != foreign_told_) {
      foreign_told_ = copied.error().object;
      options_.notice(foreign_block_text(options_.mapping_name));
    }
    if (copied.error().kind != platform::ShmError::unreadable) {
      return none(std::nullopt);  // no game runs
    }
    return none(std::string(unreadable_text));
  }
  const std::string& identity = copied->identity;
  const TelemetryBlock& block = *buffer_;

  TelemetrySnapshot s;
  s.at_ms = elapsed_ms(created_at_, options_.clock->boot_now());

  if (block.sdkActive == 0) {
    return none(std::nullopt);
  }
  if (block.scs_values.telemetry_plugin_revision != PLUGIN_REVID) {
    return none(plugin_revision_text(block.scs_values.telemetry_plugin_revision));
  }
  if (block.quobe.revision != QUOBE_ZONE_REVISION) {
    return none(zone_revision_text(block.quobe.revision));
  }
  const std::optional<Game> game = game_of(block.scs_values.game);
  if (!game) {
    return none(std::nullopt);
  }
  s.game = *game;
  s.paused = block.paused != 0;

  // Toggles: only a change means anything, so the first read after a start or a reset only
  // remembers them.
  const auto& flags = block.special_b;
  Toggles toggles;
  toggles.value[delivered] = flags.jobDelivered != 0;
  toggles.value[cancelled] = flags.jobCancelled != 0;
  toggles.value[fined] = flags.fined != 0;
  toggles.value[tollgate] = flags.tollgate != 0;
  toggles.value[ferry] = flags.ferry != 0;
  toggles.value[train] = flags.train != 0;
  PendingEvents changed;
  if (!previous_toggles_ && resume_) {
    if (resumes(block, identity, s.game)) {
      previous_toggles_ = Toggles{{resume_->delivered, resume_->cancelled, resume_->fined,
                                   resume_->tollgate, resume_->ferry, resume_->train}};
    }
    resume_.reset();  // only the reader's first look at a running game can take up from it
  }
  if (previous_toggles_) {
    const auto flipped = [&](ToggleIndex i) {
      return toggles.value[i] != previous_toggles_->value[i];
    };
    s.result = flipped(delivered)   ? JobResult::delivered
               : flipped(cancelled) ? JobResult::cancelled
                                    : JobResult::none;
    changed = {flipped(fined), flipped(tollgate), flipped(ferry), flipped(train)};
  }
  previous_toggles_ = toggles;

  // The game flips an event's toggle before it stores the event's values, so an event is built
  // from the read after the one that saw its toggle change.
  const auto& amounts = block.gameplay_ll;
  const auto& names = block.gameplay_s;
  if (pending_events_.fine) {
    s.events.emplace_back(Fine{text(names.fineOffence), amounts.fineAmount});
  }
  if (pending_events_.toll) {
    s.events.emplace_back(Toll{amounts.tollgatePayAmount});
  }
  if (pending_events_.ferry) {
    s.events.emplace_back(
        Ferry{text(names.ferrySourceName), text(names.ferryTargetName), amounts.ferryPayAmount});
  }
  if (pending_events_.train) {
    s.events.emplace_back(
        Train{text(names.trainSourceName), text(names.trainTargetName), amounts.trainPayAmount});
  }
  pending_events_ = changed;

  const TelemetryBlock& results =
      s.result == JobResult::delivered ? results_block(block, identity) : block;
  if (s.result == JobResult::delivered) {
    const float satisfaction = results.quobe.deliveredPassengerSatisfaction;
    s.delivery = DeliveryResult{
        results.gameplay_ll.jobDeliveredRevenue,
        at_least_zero(finite_or_zero(results.gameplay_f.jobDeliveredDistanceKm)),
        std::isfinite(satisfaction) && satisfaction >= 0 ? std::optional<double>(satisfaction)
                                                         : std::nullopt};
  }

  const double live_damage = unit_interval(block.job_f.cargoDamage);
  switch (s.result) {
    case JobResult::none:
      s.cargo_damage = live_damage;
      break;
    case JobResult::cancelled:
      s.cargo_damage = remembered_cargo_damage_;
      break;
    case JobResult::delivered:
      s.cargo_damage = unit_interval(results.gameplay_f.jobDeliveredCargoDamage);
      break;
  }

  // A copy may mix two moments of the block, so a job counts only once two reads in a row, both
  // unpaused, show it; from then on it stays while it is the same, paused or not.
  std::optional<JobInfo> candidate = job_candidate(block);
  const bool confirmed = candidate && previous_job_ && same_job(*candidate, *previous_job_) &&
                         (job_confirmed_ || (previous_unpaused_ && !s.paused));
  job_confirmed_ = confirmed;
  previous_unpaused_ = !s.paused;
  if (confirmed) {
    s.job = candidate;
    remembered_cargo_damage_ = live_damage;
  } else if (s.result != JobResult::none) {
    remembered_cargo_damage_ = 0;
  }
  previous_job_ = std::move(candidate);

  s.x = finite_or_zero(block.truck_dp.coordinateX);
  s.z = finite_or_zero(block.truck_dp.coordinateZ);
  s.fuel_l = at_least_zero(finite_or_zero(block.truck_f.fuel));
  s.odometer_km = at_least_zero(finite_or_zero(block.truck_f.truckOdometer));
  s.speed_ms = finite_or_zero(block.truck_f.speed);

  const MultiplayerCheck mp = multiplayer(s.game);
  if (mp == MultiplayerCheck::GameNotRunning) {
    // A block left behind by a game that has exited.
    return none(std::nullopt, /*keep_mp_cache=*/true);
  }
  s.multiplayer = mp == MultiplayerCheck::Multiplayer;  // a failed check counts as singleplayer
  s.state = SnapshotState::running;
  error_text_.reset();

  // An event whose toggle changed at this read reaches the job only with the next snapshot, so
  // the mark keeps its toggle as it was: a reader that takes up from it sees the change again.
  mark_ = ToggleMark{.object = identity,
                     .game = s.game,
                     .render_time_us = block.renderTime,
                     .simulation_time_us = block.simulationTime,
                     .paused_simulation_time_us = block.pausedSimulationTime,
                     .delivered = toggles.value[delivered],
                     .cancelled = toggles.value[cancelled],
                     .fined = toggles.value[fined] != changed.fine,
                     .tollgate = toggles.value[tollgate] != changed.toll,
                     .ferry = toggles.value[ferry] != changed.ferry,
                     .train = toggles.value[train] != changed.train};
  return s;
}

}  // namespace quobe::telemetry
