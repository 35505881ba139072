// A fake game for tests and tools: loads the real plug-in (quobe-telemetry.so) with dlopen, plays
// the game's side of the telemetry SDK (init parameters, event and channel registration, the log
// callback, frames, pauses, configuration and gameplay events) and reads the shared block through
// its own read-only mapping, as the tracker does.
//
// Every GameHost gives the plug-in a shared-memory name of its own (through the environment
// variable that the plug-in reads at init), so test programs run in parallel without meeting.
// Only one GameHost may be alive in a process at a time: the plug-in's callbacks carry no context
// for the game's functions, so the host reaches itself through one process-wide pointer. Use it
// from one thread.
//
//   quobe::test::GameHost host;
//   ASSERT_TRUE(host.loaded()) << host.load_error();
//   ASSERT_EQ(host.init({.game_id = "eut2", .minor = 18}), 0);
//   host.start_job();
//   host.drive({.speed_ms = 20.0F, .odometer_km = 1000.5F, .fuel_l = 300.0F});
//   host.fine(250, "speeding");
//   EXPECT_EQ(host.block().special_b.fined, 1);
#pragma once

#include <quobe/plugin/sdk.hpp>
#include <quobe/telemetry/block.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quobe::test {

namespace sdk = quobe::plugin::sdk;
namespace tel = quobe::telemetry;

// The plug-in built with this tree.
const char* plugin_path();

// Names the calling process after the game's executable ("eurotrucks2" for "eut2", "amtrucks" for
// "ats"), so that a tracker looking at the running processes takes it for the game. Call it from
// the main thread: the process's name is its main thread's. False for another game id or when the
// system refuses.
bool name_process_as_game(std::string_view game_id);

// ---- values --------------------------------------------------------------------------------

sdk::Value bool_value(bool value);
sdk::Value s32_value(std::int32_t value);
sdk::Value u32_value(std::uint32_t value);
sdk::Value u64_value(std::uint64_t value);
sdk::Value s64_value(std::int64_t value);
sdk::Value f32_value(float value);
sdk::Value f64_value(double value);
sdk::Value fvector_value(float x, float y, float z);
sdk::Value fplacement_value(float x, float y, float z, float heading, float pitch, float roll);
sdk::Value dplacement_value(double x, double y, double z, float heading, float pitch, float roll);
// A string value pointing at text, which must outlive its use; null makes a string without text.
sdk::Value string_value(const char* text);
// Any type number with every byte of the payload set to fill (for hostile input).
sdk::Value raw_value(sdk::ValueType type, unsigned char fill = 0xA5);

// One attribute of a configuration or gameplay event. A text attribute owns its bytes.
struct Attribute {
  std::string name;
  sdk::Value value{};
  std::uint32_t index = sdk::no_index;
  std::optional<std::string> text;  // when set, value.string points at it when the event is sent
};
using Attributes = std::vector<Attribute>;

Attribute text(std::string name, std::string value, std::uint32_t index = sdk::no_index);
Attribute attr(std::string name, const sdk::Value& value, std::uint32_t index = sdk::no_index);

// ---- what the host records -------------------------------------------------------------------

struct ChannelRegistration {
  std::string name;
  std::uint32_t index;
  sdk::ValueType type;
  sdk::ChannelFlags flags;
  sdk::ChannelCallback callback;
  void* context;
};

struct EventRegistration {
  sdk::Event event;
  sdk::EventCallback callback;
  void* context;
};

struct LogLine {
  sdk::LogType type;
  std::string text;
};

// ---- what the host sends -----------------------------------------------------------------------

struct InitOptions {
  std::string game_id = "eut2";
  std::string game_name = "Euro Truck Simulator 2";
  std::uint32_t major = 1;
  std::uint32_t minor = 18;
  sdk::Version api_version = sdk::api_1_01;
  bool with_log = true;
  // register_for_event answers -7 for this event.
  std::optional<sdk::Event> failing_event = std::nullopt;
};

// The options of a game by its SDK id and version.
inline InitOptions game(std::string id, std::uint32_t major, std::uint32_t minor) {
  InitOptions options;
  options.game_id = std::move(id);
  options.major = major;
  options.minor = minor;
  return options;
}

// The usual attributes of a "job" configuration (also used for "car_job" and "bus_job").
struct JobSpec {
  std::string cargo_id = "apples";
  std::string cargo = "Apples";
  float cargo_mass_kg = 12000.0F;
  std::string source_city_id = "berlin";
  std::string source_city = "Berlin";
  std::string source_company_id = "posped";
  std::string source_company = "Posped";
  std::string destination_city_id = "hamburg";
  std::string destination_city = "Hamburg";
  std::string destination_company_id = "tradeaux";
  std::string destination_company = "Tradeaux";
  std::uint64_t income = 4200;
  std::uint32_t delivery_time = 900;
  std::uint32_t planned_distance_km = 290;
  std::string market = "cargo_market";
};

struct BusStop {
  std::string source;
  std::string destination;
  std::uint32_t entering_passengers_planned = 0;
};

// The live values that drive() sets before it sends a frame.
struct DriveState {
  float speed_ms = 0.0F;
  float odometer_km = 0.0F;
  float fuel_l = 0.0F;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool engine_on = true;
  float cruise_control_ms = 0.0F;
};

struct DeliverySpec {
  std::int64_t revenue = 4200;
  std::int32_t earned_xp = 350;
  float cargo_damage = 0.02F;
  float distance_km = 291.5F;
  std::uint32_t delivery_time = 600;
  bool auto_park_used = false;
  bool auto_load_used = false;
  std::optional<float> passenger_satisfaction;
  std::optional<float> vehicle_damage;
};

class GameHost {
 public:
  // Without a mapping name the host makes up one of its own; a developer tool that plays into a
  // tracker gives the name that tracker reads (normally "/QuobeTelemetry").
  explicit GameHost(std::string plugin = plugin_path(), std::string mapping_name = {});
  ~GameHost();
  GameHost(const GameHost&) = delete;
  GameHost& operator=(const GameHost&) = delete;

  bool loaded() const { return library_ != nullptr; }
  const std::string& load_error() const { return load_error_; }

  // ---- lifecycle ----
  // Calls scs_telemetry_init; on success (and on a failure that left a block) maps the block.
  sdk::Result init(const InitOptions& options = {});
  // Calls scs_telemetry_init with exactly these arguments (for input no game sends).
  sdk::Result call_init(sdk::Version api_version, const sdk::InitParams* params);
  // Calls scs_telemetry_shutdown; the host keeps its view of the block to show what is left.
  void shutdown();
  // dlclose without a shutdown, as a game that exits abruptly; the library's unload hook runs.
  void unload();
  bool initialised() const { return initialised_; }
  // Whether the plug-in at path is still loaded in this process.
  static bool resident(const std::string& path);

  // ---- what the plug-in did ----
  const std::vector<ChannelRegistration>& channels() const { return channels_; }
  const ChannelRegistration* channel(std::string_view name, std::uint32_t index = sdk::no_index) const;
  const std::vector<EventRegistration>& events() const { return events_; }
  bool has_event(sdk::Event event) const;
  const std::vector<LogLine>& log() const { return log_; }
  // How many log lines are exactly this text.
  std::size_t logged(std::string_view text) const;
  void clear_log() { log_.clear(); }

  // ---- the game's side ----
  // Calls the channel's callback with the value (or with none); false when it is not registered.
  bool set_channel(std::string_view name, const sdk::Value& value, std::uint32_t index = sdk::no_index);
  bool clear_channel(std::string_view name, std::uint32_t index = sdk::no_index);
  // A frame start with every clock advanced by frame_step_us, or with the given times.
  void frame();
  void frame(const sdk::FrameStartInfo& info);
  void pause();
  void resume();
  void configure(std::string_view id, const Attributes& attributes);
  void gameplay(std::string_view id, const Attributes& attributes);
  // Sends an event with exactly this info pointer (which may be null) to its registered callback.
  void send_event(sdk::Event event, const void* info);

  // ---- the usual game play ----
  static Attributes job_attributes(const JobSpec& job = {});
  static Attributes bus_attributes(const JobSpec& job, const std::vector<BusStop>& stops);
  void start_job(const JobSpec& job = {});
  void start_car_job(const JobSpec& job = {});
  void start_bus_job(const JobSpec& job, const std::vector<BusStop>& stops);
  // An empty configuration of that kind ("job", "car_job", "bus_job").
  void end_job(std::string_view configuration = "job");
  void drive(const DriveState& state);
  void deliver(const DeliverySpec& delivery = {}, std::string_view event = "job.delivered");
  void cancel(std::int64_t penalty, std::string_view event = "job.cancelled");
  void fine(std::int64_t amount, std::string offence);
  void pay_toll(std::int64_t amount);
  void use_ferry(std::string source, std::string target, std::int64_t amount);
  void use_train(std::string source, std::string target, std::int64_t amount);

  // ---- watching the plug-in write ----
  // One store of the plug-in into the block: where it wrote, and the whole layout right after it.
  struct Write {
    std::size_t offset;
    std::vector<unsigned char> layout;
  };
  // Runs step (a call of the game's that reaches the plug-in) and returns every store the plug-in
  // made into its block meanwhile, in order, each with the layout as it stood just after it: every
  // state a reader in another process could have caught in between. The plug-in's view is
  // write-protected and each store single-stepped (x86-64), so this is slow; use it for a few
  // calls. Nothing is watched before the plug-in has registered its channels.
  std::vector<Write> writes_during(const std::function<void()>& step);

  // ---- the block, through the host's own read-only mapping ----
  bool has_block() const { return view_ != nullptr; }
  const tel::TelemetryBlock& block() const;
  // The whole mapping, 32768 bytes.
  std::span<const unsigned char> mapping_bytes() const;
  const std::string& mapping_name() const { return mapping_name_; }
  // Whether a shared-memory object of the host's name exists now.
  bool mapping_exists() const;

  std::uint64_t frame_step_us = 16'667;

 private:
  friend struct HostCallbacks;

  void map_block();
  void unmap_block();
  void forget_registrations();
  const EventRegistration* event(sdk::Event event) const;
  void send_attributes(sdk::Event event, std::string_view id, const Attributes& attributes);

  std::string path_;
  std::string load_error_;
  void* library_ = nullptr;
  sdk::InitFn init_ = nullptr;
  sdk::ShutdownFn shutdown_ = nullptr;
  bool initialised_ = false;

  InitOptions options_;
  std::string mapping_name_;
  const unsigned char* view_ = nullptr;

  std::vector<ChannelRegistration> channels_;
  std::vector<EventRegistration> events_;
  std::vector<LogLine> log_;

  std::uint64_t render_time_ = 0;
  std::uint64_t simulation_time_ = 0;
  std::uint64_t paused_simulation_time_ = 0;
};

}  // namespace quobe::test
