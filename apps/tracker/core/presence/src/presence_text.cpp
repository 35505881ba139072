// The texts and buttons of the Discord status.

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "quobe/json/utf8.hpp"
#include "quobe/tracker/grouped.hpp"
#include "quobe/tracker/presence.hpp"

namespace quobe::tracker {
namespace {

constexpr std::size_t max_label_chars = 32;

std::string_view mode(const Status& status) {
  return status.live && status.live->multiplayer ? "TruckersMP" : "Singleplayer";
}

bool paused(const Status& status) { return status.live && status.live->paused; }

std::string_view load(const telemetry::JobInfo& job) {
  switch (job.kind) {
    case telemetry::JobKind::car: return "Delivery by car";
    case telemetry::JobKind::passengers: return "Coach route";
    case telemetry::JobKind::cargo: break;
  }
  return job.cargo;
}

// "412 km of 1 250 km" while a job has a planned distance and the tick measured a driven one.
std::optional<std::string> progress(const Status& status, const telemetry::JobInfo& job,
                                    bool miles) {
  if (!status.live || !status.live->driven_km || !(job.planned_distance_km > 0)) {
    return std::nullopt;
  }
  const double driven = std::min(*status.live->driven_km, job.planned_distance_km);
  return fmt::format("{} of {}", format_distance(driven, miles),
                     format_distance(job.planned_distance_km, miles));
}

// Discord refuses a button label longer than 32 characters: a longer one keeps its first 31,
// without white space at their end, and gets "…".
std::string button_label(std::string_view text) {
  const std::string label = json::to_valid_utf8(text);
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t i = 0; i < label.size();) {
    starts.push_back(i);
    i += static_cast<std::size_t>(json::utf8_sequence(label, i));  // whole: the label is valid
  }
  if (starts.size() <= max_label_chars) {
    return label;
  }
  const auto white_space_at = [&](std::size_t k) {
    const std::string_view rest = std::string_view(label).substr(starts[k]);
    return json::is_white_space(json::first_code_point(rest).first);
  };
  std::size_t kept = max_label_chars - 1;
  while (kept > 0 && white_space_at(kept - 1)) --kept;
  return label.substr(0, starts[kept]) + "\xE2\x80\xA6";
}

}  // namespace

std::optional<PresenceText> presence_text(const Status& status, const PresenceProfile& profile,
                                          const Prefs& prefs) {
  if (prefs.quiet_discord || !status.linked || !status.game) {
    return std::nullopt;
  }
  if (!status.current_job) {
    return PresenceText{
        fmt::format("Freeroaming in {}", telemetry::game_short_name(*status.game)),
        paused(status) ? std::string("Paused") : fmt::format("Looking for a job · {}", mode(status)),
        ""};
  }
  const telemetry::JobInfo& job = *status.current_job;
  const std::string first = progress(status, job, profile.miles).value_or(std::string(load(job)));
  return PresenceText{
      fmt::format("{} → {}", job.source_city, job.destination_city),
      fmt::format("{} · {}", first, paused(status) ? std::string_view("Paused") : mode(status)),
      // Only ever compared with the next cycle's key, so the shortest form of the number will do.
      fmt::format("{}|{}|{}", job.source_city, job.destination_city, job.planned_distance_km)};
}

std::vector<PresenceButton> presence_buttons(const PresenceProfile& profile, std::string_view base) {
  std::vector<PresenceButton> buttons;
  if (profile.company) {
    buttons.push_back({button_label("Join " + profile.company->name),
                       fmt::format("{}/vtc/{}", base, profile.company->slug)});
  } else if (profile.driver_id) {
    buttons.push_back({"Quobe profile", fmt::format("{}/driver/{}", base, *profile.driver_id)});
  }
  buttons.push_back({"Get Quobe", fmt::format("{}/download", base)});
  return buttons;
}

}  // namespace quobe::tracker
