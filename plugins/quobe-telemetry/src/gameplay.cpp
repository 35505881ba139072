// Gameplay events: delivered and cancelled jobs, fines, tolls, ferries and trains.
#include <span>
#include <string_view>

#include "attributes.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

#define AT QUOBE_BLOCK_OFFSET

// The attributes of a delivered or cancelled job, converted from any numeric type.
constexpr AttributeRow kResultRows[] = {
    {"revenue", Setter::number_s64, AT(gameplay_ll.jobDeliveredRevenue), 0, 0},
    {"earned.xp", Setter::number_s32, AT(gameplay_i.jobDeliveredEarnedXp), 0, 0},
    {"cargo.damage", Setter::number_f32, AT(gameplay_f.jobDeliveredCargoDamage), 0, 0},
    {"distance.km", Setter::number_f32, AT(gameplay_f.jobDeliveredDistanceKm), 0, 0},
    {"delivery.time", Setter::number_u32, AT(gameplay_ui.jobDeliveredDeliveryTime), 0, 0},
    {"auto.park.used", Setter::number_flag, AT(gameplay_b.jobDeliveredAutoParkUsed), 0, 0},
    {"auto.load.used", Setter::number_flag, AT(gameplay_b.jobDeliveredAutoLoadUsed), 0, 0},
    {"cancel.penalty", Setter::number_s64, AT(gameplay_ll.jobCancelledPenalty), 0, 0},
    {"passenger.satisfaction", Setter::number_f32, AT(quobe.deliveredPassengerSatisfaction), 0, 0},
    {"vehicle.damage", Setter::number_f32, AT(quobe.deliveredVehicleDamage), 0, 0},
};

constexpr AttributeRow kFinedRows[] = {
    {"fine.offence", Setter::plain_text, AT(gameplay_s.fineOffence), 32, 0},
    {"fine.amount", Setter::s64, AT(gameplay_ll.fineAmount), 0, 0},
};

constexpr AttributeRow kTollgateRows[] = {
    {"pay.amount", Setter::s64, AT(gameplay_ll.tollgatePayAmount), 0, 0},
};

constexpr AttributeRow kFerryRows[] = {
    {"pay.amount", Setter::s64, AT(gameplay_ll.ferryPayAmount), 0, 0},
    {"source.name", Setter::plain_text, AT(gameplay_s.ferrySourceName), 64, 0},
    {"target.name", Setter::plain_text, AT(gameplay_s.ferryTargetName), 64, 0},
    {"source.id", Setter::plain_text, AT(gameplay_s.ferrySourceId), 64, 0},
    {"target.id", Setter::plain_text, AT(gameplay_s.ferryTargetId), 64, 0},
};

constexpr AttributeRow kTrainRows[] = {
    {"pay.amount", Setter::s64, AT(gameplay_ll.trainPayAmount), 0, 0},
    {"source.name", Setter::plain_text, AT(gameplay_s.trainSourceName), 64, 0},
    {"target.name", Setter::plain_text, AT(gameplay_s.trainTargetName), 64, 0},
    {"source.id", Setter::plain_text, AT(gameplay_s.trainSourceId), 64, 0},
    {"target.id", Setter::plain_text, AT(gameplay_s.trainTargetId), 64, 0},
};
#undef AT

// The events whose toggle flips before their attributes are stored; the reader takes those
// attributes one read after it saw the toggle change.
struct TimedEvent {
  const char* id;
  int number;  // as the log line shows it
  std::uint8_t tel::SpecialB::*toggle;
  std::span<const AttributeRow> rows;
};

constexpr TimedEvent kTimedEvents[] = {
    {"player.fined", 2, &tel::SpecialB::fined, kFinedRows},
    {"player.tollgate.paid", 3, &tel::SpecialB::tollgate, kTollgateRows},
    {"player.use.ferry", 4, &tel::SpecialB::ferry, kFerryRows},
    {"player.use.train", 5, &tel::SpecialB::train, kTrainRows},
};

bool is_delivered_event(std::string_view id) {
  return id == "job.delivered" || id == "car_job.delivered" || id == "bus_job.completed" || id == "bus_job.delivered";
}

bool is_cancelled_event(std::string_view id) {
  return id == "job.cancelled" || id == "car_job.cancelled" || id == "bus_job.cancelled";
}

void reset_result_sentinels(tel::TelemetryBlock& block) {
  block.quobe.deliveredPassengerSatisfaction = tel::kNoResult;
  block.quobe.deliveredVehicleDamage = tel::kNoResult;
}

// The results go in first, then the job ends, and only then do the toggles flip: a reader that
// sees a toggle change also sees the results that belong to it.
void finish_job(tel::TelemetryBlock& block, const char* id, const sdk::NamedValue* attributes, bool delivered) {
  reset_result_sentinels(block);
  for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
    if (!store_named(kResultRows, *a, block_bytes())) {
      sdk_log(sdk::log_type::message, "[quobe] %s attribute not stored: %s (type %u)", id, a->name, a->value.type);
    }
  }
  clear_job();
  block.gameplay_ui.jobEndGameTime = block.config_ui.gameTime;
  block.quobe.jobKind = tel::kJobKindNone;
  publish_byte(block.special_b.onJob, 0);
  flip(delivered ? block.special_b.jobDelivered : block.special_b.jobCancelled);
  flip(block.special_b.jobFinished);
}

}  // namespace

void on_gameplay_event(sdk::Event /*event*/, const void* info, void* /*context*/) {
  PluginState& s = state();
  if (info == nullptr || s.block == nullptr) {
    return;
  }
  tel::TelemetryBlock& block = *s.block;
  const auto& gameplay = *static_cast<const sdk::GameplayEventInfo*>(info);
  const char* id = printable(gameplay.id);
  const sdk::NamedValue* attributes = gameplay.attributes;

  if (gameplay.id != nullptr) {
    const bool delivered = is_delivered_event(id);
    if (delivered || is_cancelled_event(id)) {
      finish_job(block, id, attributes, delivered);
      return;
    }
    for (const TimedEvent& event : kTimedEvents) {
      if (std::string_view(id) != event.id) {
        continue;
      }
      flip(block.special_b.*event.toggle);
      for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
        if (!store_named(event.rows, *a, block_bytes())) {
          sdk_log(sdk::log_type::error, "attribute not handled id: %i attribute: %s", event.number, a->name);
        }
      }
      return;
    }
  }
  sdk_log(sdk::log_type::message, "[quobe] gameplay event not handled: %s", id);
}

}  // namespace quobe::plugin
