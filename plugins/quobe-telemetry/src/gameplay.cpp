// Gameplay events: delivered and cancelled jobs, fines, tolls, ferries and trains.
#include <span>
#include <string_view>

#include "attributes.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

using B = Block;

// The attributes of a delivered or cancelled job, converted from any numeric type.
constexpr AttributeRow<B> result_rows[] = {
    converted("revenue", field<&B::gameplay_ll, &tel::GameplayLl::jobDeliveredRevenue>),
    converted("earned.xp", field<&B::gameplay_i, &tel::GameplayI::jobDeliveredEarnedXp>),
    converted("cargo.damage", field<&B::gameplay_f, &tel::GameplayF::jobDeliveredCargoDamage>),
    converted("distance.km", field<&B::gameplay_f, &tel::GameplayF::jobDeliveredDistanceKm>),
    converted("delivery.time", field<&B::gameplay_ui, &tel::GameplayUi::jobDeliveredDeliveryTime>),
    converted("auto.park.used", field<&B::gameplay_b, &tel::GameplayB::jobDeliveredAutoParkUsed>),
    converted("auto.load.used", field<&B::gameplay_b, &tel::GameplayB::jobDeliveredAutoLoadUsed>),
    converted("cancel.penalty", field<&B::gameplay_ll, &tel::GameplayLl::jobCancelledPenalty>),
    converted("passenger.satisfaction", field<&B::quobe, &tel::QuobeZone::deliveredPassengerSatisfaction>),
    converted("vehicle.damage", field<&B::quobe, &tel::QuobeZone::deliveredVehicleDamage>),
};

// Each table is handed to store_named, which returns false for an attribute it does not store; the
// caller then logs that attribute.
constexpr AttributeRow<B> fined_rows[] = {
    exact("fine.offence", field<&B::gameplay_s, &tel::GameplayS::fineOffence>),
    exact("fine.amount", field<&B::gameplay_ll, &tel::GameplayLl::fineAmount>),
};

constexpr AttributeRow<B> tollgate_rows[] = {
    exact("pay.amount", field<&B::gameplay_ll, &tel::GameplayLl::tollgatePayAmount>),
};

// Ferry and train rows reuse the names "pay.amount", "source.name" and so on; the table that the
// event id selects decides which block field each value lands in.
constexpr AttributeRow<B> ferry_rows[] = {
    exact("pay.amount", field<&B::gameplay_ll, &tel::GameplayLl::ferryPayAmount>),
    exact("source.name", field<&B::gameplay_s, &tel::GameplayS::ferrySourceName>),
    exact("target.name", field<&B::gameplay_s, &tel::GameplayS::ferryTargetName>),
    exact("source.id", field<&B::gameplay_s, &tel::GameplayS::ferrySourceId>),
    exact("target.id", field<&B::gameplay_s, &tel::GameplayS::ferryTargetId>),
};

constexpr AttributeRow<B> train_rows[] = {
    exact("pay.amount", field<&B::gameplay_ll, &tel::GameplayLl::trainPayAmount>),
    exact("source.name", field<&B::gameplay_s, &tel::GameplayS::trainSourceName>),
    exact("target.name", field<&B::gameplay_s, &tel::GameplayS::trainTargetName>),
    exact("source.id", field<&B::gameplay_s, &tel::GameplayS::trainSourceId>),
    exact("target.id", field<&B::gameplay_s, &tel::GameplayS::trainTargetId>),
};

// The events whose toggle flips before their attributes are stored; the reader takes those
// attributes one read after it saw the toggle change.
struct TimedEvent {
  const char* id;
  // Printed with %i in the error line in place of the id.
  int number;  // as the log line shows it
  // A member pointer into SpecialB, so one loop can flip whichever event's byte through
  // block.special_b.*event.toggle.
  std::uint8_t tel::SpecialB::*toggle;
  std::span<const AttributeRow<B>> rows;
};

// Searched in order and left at the first id that matches.
constexpr TimedEvent timed_events[] = {
    {"player.fined", 2, &tel::SpecialB::fined, fined_rows},
    {"player.tollgate.paid", 3, &tel::SpecialB::tollgate, tollgate_rows},
    {"player.use.ferry", 4, &tel::SpecialB::ferry, ferry_rows},
    {"player.use.train", 5, &tel::SpecialB::train, train_rows},
};

// Whole-string comparisons; "bus_job.completed" also counts as delivered.
bool is_delivered_event(std::string_view id) {
  return id == "job.delivered" || id == "car_job.delivered" || id == "bus_job.completed" || id == "bus_job.delivered";
}

bool is_cancelled_event(std::string_view id) {
  return id == "job.cancelled" || id == "car_job.cancelled" || id == "bus_job.cancelled";
}

// The loop in finish_job stores attributes only after this, so a job whose event lacks either
// attribute shows tel::no_result instead of the previous job's value.
void reset_result_sentinels(tel::TelemetryBlock& block) {
  block.quobe.deliveredPassengerSatisfaction = tel::no_result;
  block.quobe.deliveredVehicleDamage = tel::no_result;
}

// The results go in first, then the job ends, and only then do the toggles flip: a reader that
// sees a toggle change also sees the results that belong to it.
void finish_job(tel::TelemetryBlock& block, const char* id, const sdk::NamedValue* attributes, bool delivered) {
  reset_result_sentinels(block);
  // A null attributes pointer skips the loop, and an entry with a null name ends the list.
  for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
    if (!store_named(result_rows, *a, block)) {
      // An attribute that is not stored is logged as a message, and the job still finishes.
      sdk_log(sdk::log_type::message, "[quobe] %s attribute not stored: %s (type %u)", id, a->name, a->value.type);
    }
  }
  clear_job();
  // Stamped after clear_job, so the end time survives clearing the job's fields.
  block.gameplay_ui.jobEndGameTime = block.config_ui.gameTime;
  block.quobe.jobKind = tel::job_kind_none;
  // onJob drops to 0 before either toggle flips, so a reader that sees the toggle change also sees
  // the job as ended.
  publish_byte(block.special_b.onJob, 0);
  // Exactly one of the two toggles flips; jobFinished flips in both cases.
  flip(delivered ? block.special_b.jobDelivered : block.special_b.jobCancelled);
  flip(block.special_b.jobFinished);
}

}  // namespace

void on_gameplay_event(sdk::Event /*event*/, const void* info, void* /*context*/) {
  PluginState& s = state();
  // With no block mapped there is nowhere to write, so the event is dropped without a log line.
  if (info == nullptr || s.block == nullptr) {
    return;
  }
  tel::TelemetryBlock& block = *s.block;
  const auto& gameplay = *static_cast<const sdk::GameplayEventInfo*>(info);
  // id is "(null)" when the game sends no id; it is used only for logging in that case.
  const char* id = printable(gameplay.id);
  const sdk::NamedValue* attributes = gameplay.attributes;

  // A null id skips all matching and reaches the final log line.
  if (gameplay.id != nullptr) {
    const bool delivered = is_delivered_event(id);
    if (delivered || is_cancelled_event(id)) {
      finish_job(block, id, attributes, delivered);
      return;
    }
    for (const TimedEvent& event : timed_events) {
      if (std::string_view(id) != event.id) {
        continue;
      }
      flip(block.special_b.*event.toggle);
      for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
        if (!store_named(event.rows, *a, block)) {
          // This is logged as an error, unlike in finish_job; the remaining attributes are still
          // stored.
          sdk_log(sdk::log_type::error, "attribute not handled id: %i attribute: %s", event.number, a->name);
        }
      }
      return;
    }
  }
  // Reached only by an id that no table above matched, or by a null id.
  sdk_log(sdk::log_type::message, "[quobe] gameplay event not handled: %s", id);
}

}  // namespace quobe::plugin
