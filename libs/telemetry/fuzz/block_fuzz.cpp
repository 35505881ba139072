// The telemetry reader over blocks made of any bytes, read again and again as the game changes
// them: whole copies, torn copies (the start from before a change, the rest from after it) and
// objects too short for the layout. The reader must never crash, and what it reports must stay
// whole: a none snapshot carries nothing, events come at most once per kind, a delivery only with
// a delivered result, texts as valid UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_checks.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/telemetry/reader.hpp"

namespace {

using namespace quobe::telemetry;
using quobe::fuzz::check;

// What a running plug-in shows during a cargo job.
TelemetryBlock running_block() {
  TelemetryBlock b{};
  b.sdkActive = 1;
  b.scs_values.telemetry_plugin_revision = PLUGIN_REVID;
  b.scs_values.game = game_ets2;
  b.quobe.revision = QUOBE_ZONE_REVISION;
  b.quobe.deliveredPassengerSatisfaction = no_result;
  b.quobe.deliveredVehicleDamage = no_result;
  b.special_b.onJob = 1;
  b.quobe.jobKind = job_kind_cargo;
  std::memcpy(b.config_s.citySrc, "Berlin", 6);
  std::memcpy(b.config_s.cityDst, "Hamburg", 7);
  std::memcpy(b.config_s.cargo, "Apples", 6);
  b.config_f.cargoMass = 12000.0F;
  b.config_ui.plannedDistanceKm = 290;
  return b;
}

// The input, consumed from the front; zeros once it is used up.
class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return b;
  }
  std::size_t number(std::size_t below) {
    const std::size_t n = byte() | static_cast<std::size_t>(byte()) << 8;
    return n % below;
  }
  std::string_view take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return taken;
  }

 private:
  std::string_view bytes_;
};

enum class Copy { whole, torn, short_object };

struct Scene {
  TelemetryBlock now = running_block();
  TelemetryBlock before = now;  // as it was at the previous read
  Copy copy = Copy::whole;
  std::size_t cut = 0;
};

std::span<std::byte> bytes(TelemetryBlock& b) {
  return {reinterpret_cast<std::byte*>(&b), sizeof b};
}

void check_snapshot(const TelemetrySnapshot& s) {
  if (s.state == SnapshotState::none) {
    check(s == TelemetrySnapshot{});
    return;
  }
  if (s.delivery) check(s.result == JobResult::delivered);
  std::array<int, std::variant_size_v<JobEvent>> seen{};
  for (const JobEvent& e : s.events) check(++seen[e.index()] == 1);
  if (s.job) {
    for (const std::string* text : {&s.job->source_city, &s.job->destination_city,
                                    &s.job->source_company, &s.job->destination_company,
                                    &s.job->cargo}) {
      check(quobe::json::valid_utf8(*text));
    }
  }
  for (const JobEvent& e : s.events) {
    if (const auto* fine = std::get_if<Fine>(&e)) check(quobe::json::valid_utf8(fine->offence));
    if (const auto* ferry = std::get_if<Ferry>(&e)) check(quobe::json::valid_utf8(ferry->source));
    if (const auto* train = std::get_if<Train>(&e)) check(quobe::json::valid_utf8(train->target));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto game = std::make_shared<Scene>();
  auto clock = std::make_shared<quobe::platform::ManualClock>();
  ReaderOptions options;
  options.mapping_name = "/quobe-fuzz-block";
  options.clock = clock;
  options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
  options.copy_block = [game](std::string_view, std::span<std::byte> out)
      -> tl::expected<quobe::platform::ShmObject, quobe::platform::ShmFailure> {
    const auto now = bytes(game->now);
    const auto before = bytes(game->before);
    const std::size_t n = std::min(out.size(), now.size());
    switch (game->copy) {
      case Copy::whole:
        std::memcpy(out.data(), now.data(), n);
        break;
      case Copy::torn:
        std::memcpy(out.data(), before.data(), std::min(game->cut, n));
        if (game->cut < n) std::memcpy(out.data() + game->cut, now.data() + game->cut, n - game->cut);
        break;
      case Copy::short_object:
        // What the platform gives for an object smaller than the copy: part of it, then an error.
        std::memcpy(out.data(), now.data(), std::min(game->cut, n));
        return tl::unexpected(quobe::platform::ShmFailure{quobe::platform::ShmError::unreadable,
                                                          "too small"});
    }
    return quobe::platform::ShmObject{"fuzz"};
  };
  TelemetryReader reader(std::move(options));

  Script script(quobe::fuzz::text_of(data, size));
  while (!script.done()) {
    switch (script.byte() % 4) {
      case 0: {  // the game writes some bytes
        const std::size_t at = script.number(sizeof(TelemetryBlock));
        const std::string_view patch = script.take(1 + script.byte() % 32);
        const std::size_t n = std::min(patch.size(), sizeof(TelemetryBlock) - at);
        std::memcpy(bytes(game->now).data() + at, patch.data(), n);
        continue;
      }
      case 1:
        game->copy = Copy::whole;
        break;
      case 2:
        game->copy = Copy::torn;
        game->cut = script.number(sizeof(TelemetryBlock));
        break;
      case 3:
        game->copy = Copy::short_object;
        game->cut = script.number(sizeof(TelemetryBlock));
        break;
    }
    clock->advance(std::chrono::milliseconds(250));
    check_snapshot(reader.read());
    game->before = game->now;
  }
  return 0;
}
