/*
 * Loads the plug-in with dlopen, hands it the game's callback table through its init entry point,
 * and records what it registers so the game-side methods can call its channel and event callbacks
 * directly. HostCallbacks reach the host through the file-wide current_host, which the constructor
 * sets only after a full load and the destructor clears after shutting down and unloading. init
 * names the block for the plug-in through the environment, then maps it read-only for tests to
 * read. writes_during traps each store into the plug-in's own view with SIGSEGV and SIGTRAP
 * handlers that share the file-wide write_watch.
 */
#include "quobe/test/game_host.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifndef QUOBE_TELEMETRY_PLUGIN_PATH
#error "QUOBE_TELEMETRY_PLUGIN_PATH names the built plug-in"
#endif

namespace quobe::test {

namespace {

// Set by the one constructor that loaded the plug-in while no other host was alive, cleared by
// that host's destructor.
GameHost* current_host = nullptr;
// Numbers the made-up mapping names so hosts made one after another get different ones: process
// 4321 gives /quobe-test-4321-0, then /quobe-test-4321-1.
unsigned host_counter = 0;

// The state of GameHost::writes_during while it runs, for its two signal handlers.
struct WriteWatch {
  unsigned char* view;  // the plug-in's, write-protected but for the one store being made
  std::vector<GameHost::Write>* writes;
  // Offset of the last faulting store, set by on_write_fault and recorded by on_step.
  std::size_t offset = 0;
  // The handlers installed before writes_during, put back when it ends or, for SIGSEGV, when a
  // fault lands outside the view.
  struct sigaction previous_fault {};
  struct sigaction previous_step {};
};

// Points at writes_during's local WriteWatch while its handlers are installed; while set, a nested
// writes_during runs its step unwatched.
WriteWatch* write_watch = nullptr;

constexpr greg_t trap_flag = 0x100;  // x86 EFLAGS.TF: trap after the next instruction

// A store into the protected view: let this one instruction through and stop right after it.
void on_write_fault(int /*signal*/, siginfo_t* info, void* context) {
  WriteWatch* watch = write_watch;  // set for as long as this handler is installed
  auto* address = static_cast<unsigned char*>(info->si_addr);
  if (address < watch->view || address >= watch->view + tel::mapping_size) {
    // A fault of another kind: hand it to the handler there was before, by faulting again.
    ::sigaction(SIGSEGV, &watch->previous_fault, nullptr);
    return;
  }
  // Kept for on_step, which records it with the layout; the view is then opened for reading and
  // writing so the store can go through.
  watch->offset = static_cast<std::size_t>(address - watch->view);
  ::mprotect(watch->view, tel::mapping_size, PROT_READ | PROT_WRITE);
  // Returning from the handler re-runs the store, which now succeeds; the trap flag set in the
  // saved context raises SIGTRAP right after it, so on_step can close the view before any further
  // store.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= trap_flag;
}

// The store is made: keep the layout as it is now and protect the view again. The signal comes
// straight out of the plug-in's store instruction, never from inside an allocator or a lock, so
// the handler may allocate.
void on_step(int /*signal*/, siginfo_t* /*info*/, void* context) {
  // Cleared first, so execution goes on normally after this handler instead of trapping on every
  // instruction.
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~trap_flag;
  WriteWatch* watch = write_watch;
  // Copies layout_size bytes, the block's layout, although the protection covers the whole
  // mapping_size; a step making three stores yields three entries in order.
  watch->writes->push_back({watch->offset, std::vector<unsigned char>(watch->view, watch->view + tel::layout_size)});
  ::mprotect(watch->view, tel::mapping_size, PROT_READ);
}

// Builds a zeroed Value, sets its type and writes value into the one member named by the pointer
// to member; every other payload byte stays zero.
template <typename T>
sdk::Value typed(sdk::ValueType type, T sdk::Value::*member, T value) {
  sdk::Value v{};
  v.type = type;
  v.*member = value;
  return v;
}

}  // namespace

// Comes from the build definition that the #error above requires.
const char* plugin_path() { return QUOBE_TELEMETRY_PLUGIN_PATH; }

bool name_process_as_game(std::string_view game_id) {
  const char* name = game_id == "eut2" ? "eurotrucks2" : game_id == "ats" ? "amtrucks" : nullptr;
  return name != nullptr && ::prctl(PR_SET_NAME, name, 0, 0, 0) == 0;
}

sdk::Value bool_value(bool value) {
  // The SDK boolean is a byte here: true becomes 1, false 0.
  return typed<std::uint8_t>(sdk::value_type::boolean, &sdk::Value::boolean, value ? 1 : 0);
}
sdk::Value s32_value(std::int32_t value) { return typed(sdk::value_type::s32, &sdk::Value::s32, value); }
sdk::Value u32_value(std::uint32_t value) { return typed(sdk::value_type::u32, &sdk::Value::u32, value); }
sdk::Value u64_value(std::uint64_t value) { return typed(sdk::value_type::u64, &sdk::Value::u64, value); }
sdk::Value s64_value(std::int64_t value) { return typed(sdk::value_type::s64, &sdk::Value::s64, value); }
sdk::Value f32_value(float value) { return typed(sdk::value_type::f32, &sdk::Value::f32, value); }
sdk::Value f64_value(double value) { return typed(sdk::value_type::f64, &sdk::Value::f64, value); }
sdk::Value fvector_value(float x, float y, float z) {
  return typed(sdk::value_type::fvector, &sdk::Value::fvector, sdk::FVector{x, y, z});
}
sdk::Value fplacement_value(float x, float y, float z, float heading, float pitch, float roll) {
  return typed(sdk::value_type::fplacement, &sdk::Value::fplacement, sdk::FPlacement{{x, y, z}, {heading, pitch, roll}});
}
sdk::Value dplacement_value(double x, double y, double z, float heading, float pitch, float roll) {
  return typed(sdk::value_type::dplacement, &sdk::Value::dplacement,
               sdk::DPlacement{{x, y, z}, {heading, pitch, roll}, 0});
}
sdk::Value string_value(const char* text) { return typed(sdk::value_type::string, &sdk::Value::string, text); }
sdk::Value raw_value(sdk::ValueType type, unsigned char fill) {
  sdk::Value v{};
  // Every byte, type included, is first set to fill, so whatever the type the payload is nothing
  // but fill bytes.
  std::memset(&v, fill, sizeof(v));
  v.type = type;
  return v;
}

Attribute text(std::string name, std::string value, std::uint32_t index) {
  // Starts as a string with no text; send_attributes points it at the owned text only when
  // sending, so moving or copying the Attribute never leaves a stale pointer.
  return Attribute{std::move(name), string_value(nullptr), index, std::move(value)};
}

Attribute attr(std::string name, const sdk::Value& value, std::uint32_t index) {
  // No owned text: a string Value passed here keeps its own pointer, which must outlive the send.
  return Attribute{std::move(name), value, index, std::nullopt};
}

// The game's functions that the plug-in calls, routed to the one live host.
struct HostCallbacks {
  static void log(sdk::LogType type, const char* message) {
    // Lines logged while no host is current are dropped; a null message is logged as empty text.
    if (current_host != nullptr) {
      current_host->log_.push_back({type, message != nullptr ? message : ""});
    }
  }

  static sdk::Result register_for_event(sdk::Event event, sdk::EventCallback callback, void* context) {
    GameHost* host = current_host;
    // Checks run in this order: null host or callback, the scripted failure, then a duplicate.
    if (host == nullptr || callback == nullptr) {
      return sdk::result::invalid_parameter;
    }
    // Checked before duplicates, so even the failing event's first registration is refused; an
    // unset failing_event never matches.
    if (host->options_.failing_event == event) {
      return sdk::result::generic_error;
    }
    // One registration per event; a second attempt leaves the first callback in place.
    if (host->event(event) != nullptr) {
      return sdk::result::already_registered;
    }
    host->events_.push_back({event, callback, context});
    return sdk::result::ok;
  }

  static sdk::Result unregister_from_event(sdk::Event event) {
    GameHost* host = current_host;
    if (host == nullptr) {
      return sdk::result::not_found;
    }
    // Answers ok even for an event never registered.
    std::erase_if(host->events_, [&](const EventRegistration& r) { return r.event == event; });
    return sdk::result::ok;
  }

  static sdk::Result register_for_channel(const char* name, std::uint32_t index, sdk::ValueType type,
                                          sdk::ChannelFlags flags, sdk::ChannelCallback callback, void* context) {
    GameHost* host = current_host;
    if (host == nullptr || name == nullptr || callback == nullptr) {
      return sdk::result::invalid_parameter;
    }
    // Keyed by name and index together, so one name under indices 0 and 1 registers twice.
    if (host->channel(name, index) != nullptr) {
      return sdk::result::already_registered;
    }
    // The name is copied into a std::string, so the plug-in's text need not outlive the call.
    host->channels_.push_back({name, index, type, flags, callback, context});
    return sdk::result::ok;
  }

  static sdk::Result unregister_from_channel(const char* name, std::uint32_t index, sdk::ValueType /*type*/) {
    GameHost* host = current_host;
    if (host == nullptr || name == nullptr) {
      return sdk::result::not_found;
    }
    // Answers ok whether or not anything matched; the type is not compared.
    std::erase_if(host->channels_,
                  [&](const ChannelRegistration& r) { return r.name == name && r.index == index; });
    return sdk::result::ok;
  }
};

GameHost::GameHost(std::string plugin, std::string mapping_name)
    : path_(std::move(plugin)), mapping_name_(std::move(mapping_name)) {
  // A second host loads nothing and leaves current_host alone; since it never becomes
  // current_host, its destructor does nothing.
  if (current_host != nullptr) {
    load_error_ = "another GameHost is alive in this process";
    return;
  }
  if (mapping_name_.empty()) {
    mapping_name_ = "/quobe-test-" + std::to_string(::getpid()) + "-" + std::to_string(host_counter++);
  }
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL keeps the
  // plug-in's symbols out of the global scope.
  library_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    const char* error = ::dlerror();
    load_error_ = error != nullptr ? error : "dlopen failed";
    return;
  }
  init_ = reinterpret_cast<sdk::InitFn>(::dlsym(library_, sdk::init_symbol));
  shutdown_ = reinterpret_cast<sdk::ShutdownFn>(::dlsym(library_, sdk::shutdown_symbol));
  // A library missing either entry point is closed again, so loaded() stays false.
  if (init_ == nullptr || shutdown_ == nullptr) {
    load_error_ = "the plug-in does not export both entry points";
    ::dlclose(library_);
    library_ = nullptr;
    return;
  }
  // Set only after a full load, so a host that failed to load never takes the slot.
  current_host = this;
}

GameHost::~GameHost() {
  if (current_host != this) {
    return;
  }
  // Shutdown runs while the library is still loaded, since shutdown_ points into it; the host's
  // own view is unmapped last.
  if (initialised_) {
    shutdown();
  }
  unload();
  unmap_block();
  current_host = nullptr;
}

bool GameHost::resident(const std::string& path) {
  // RTLD_NOLOAD only finds a library already loaded and takes a reference to it, which the dlclose
  // below gives back.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    return false;
  }
  ::dlclose(handle);
  return true;
}

sdk::Result GameHost::init(const InitOptions& options) {
  if (!loaded()) {
    return sdk::result::generic_error;
  }
  // A re-init starts clean: old registrations and the old view go before the plug-in registers
  // anew and reads the mapping name set next.
  options_ = options;
  forget_registrations();
  unmap_block();
  ::setenv(tel::mapping_name_variable, mapping_name_.c_str(), 1);

  sdk::InitParams params{};
  params.game_name = options_.game_name.c_str();
  params.game_id = options_.game_id.c_str();
  params.game_version = sdk::make_version(options_.major, options_.minor);
  // With with_log off the plug-in gets a null log function.
  params.log = options_.with_log ? &HostCallbacks::log : nullptr;
  params.register_for_event = &HostCallbacks::register_for_event;
  params.unregister_from_event = &HostCallbacks::unregister_from_event;
  params.register_for_channel = &HostCallbacks::register_for_channel;
  params.unregister_from_channel = &HostCallbacks::unregister_from_channel;

  const sdk::Result result = init_(options_.api_version, &params);
  initialised_ = result == sdk::result::ok;
  // Mapped whenever the shared-memory object exists, even after a failed init that left one
  // behind.
  if (mapping_exists()) {
    map_block();
  }
  return result;
}

sdk::Result GameHost::call_init(sdk::Version api_version, const sdk::InitParams* params) {
  if (!loaded()) {
    return sdk::result::generic_error;
  }
  ::setenv(tel::mapping_name_variable, mapping_name_.c_str(), 1);
  // Neither registrations nor initialised_ change, so set_channel still answers only according to
  // the last init() call.
  return init_(api_version, params);
}

void GameHost::shutdown() {
  if (loaded()) {
    shutdown_();
  }
  // Channel registrations stay listed for channels(), but set_channel refuses them while
  // initialised_ is false.
  initialised_ = false;
  // A game drops the plug-in's registrations with its shutdown.
  events_.clear();
}

void GameHost::unload() {
  if (library_ != nullptr) {
    ::dlclose(library_);
    library_ = nullptr;
    // Nulled so a later init or shutdown, which check loaded(), never calls into the closed
    // library.
    init_ = nullptr;
    shutdown_ = nullptr;
  }
  initialised_ = false;
  events_.clear();
}

void GameHost::forget_registrations() {
  channels_.clear();
  events_.clear();
}

void GameHost::map_block() {
  // Opened read-only and mapped PROT_READ, so the host can only watch; a missing object leaves
  // view_ null.
  const int fd = ::shm_open(mapping_name_.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    return;
  }
  void* view = ::mmap(nullptr, tel::mapping_size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  // The mapping outlives the closed descriptor; a failed mmap leaves view_ null and has_block()
  // false.
  if (view != MAP_FAILED) {
    view_ = static_cast<const unsigned char*>(view);
  }
}

void GameHost::unmap_block() {
  if (view_ != nullptr) {
    ::munmap(const_cast<unsigned char*>(view_), tel::mapping_size);
    view_ = nullptr;
  }
}

std::vector<GameHost::Write> GameHost::writes_during(const std::function<void()>& step) {
  std::vector<Write> writes;
  // Every game gets "game.time"; its field gives the address of the plug-in's view.
  const ChannelRegistration* clock = channel("game.time");
  // Without game.time, or with a watch already running, the step still runs but no writes are
  // returned.
  if (clock == nullptr || write_watch != nullptr) {
    step();
    return writes;
  }
  // The channel's context is taken as the address of config_ui.gameTime inside the plug-in's
  // writable block; subtracting that field's offset gives the start of the view.
  WriteWatch watch{static_cast<unsigned char*>(clock->context) - offsetof(tel::TelemetryBlock, config_ui.gameTime),
                   &writes};
  // Published before the handlers go in, since a handler reads it on its first signal.
  write_watch = &watch;
  struct sigaction action {};
  // SA_SIGINFO gives the handlers the fault address and the saved register context they change.
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  action.sa_sigaction = on_write_fault;
  ::sigaction(SIGSEGV, &action, &watch.previous_fault);
  action.sa_sigaction = on_step;
  ::sigaction(SIGTRAP, &action, &watch.previous_step);
  ::mprotect(watch.view, tel::mapping_size, PROT_READ);

  // Each store the step makes into the view faults, goes through once and traps, adding one Write.
  step();

  ::mprotect(watch.view, tel::mapping_size, PROT_READ | PROT_WRITE);
  ::sigaction(SIGSEGV, &watch.previous_fault, nullptr);
  ::sigaction(SIGTRAP, &watch.previous_step, nullptr);
  // Cleared only after the previous handlers are back, so neither handler can run with it null.
  write_watch = nullptr;
  return writes;
}

bool GameHost::mapping_exists() const {
  // Opens a descriptor only to learn whether the name exists; nothing is mapped.
  const int fd = ::shm_open(mapping_name_.c_str(), O_RDONLY, 0);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

const tel::TelemetryBlock& GameHost::block() const {
  if (view_ == nullptr) {
    std::abort();  // a test that reads a block it never got is wrong; say so loudly
  }
  // Read in place through the shared mapping, so the fields change as the plug-in writes.
  return *reinterpret_cast<const tel::TelemetryBlock*>(view_);
}

std::span<const unsigned char> GameHost::mapping_bytes() const {
  if (view_ == nullptr) {
    // An empty span rather than an abort, so a test can check for a missing block.
    return {};
  }
  return {view_, tel::mapping_size};
}

const ChannelRegistration* GameHost::channel(std::string_view name, std::uint32_t index) const {
  for (const ChannelRegistration& r : channels_) {
    // The first match wins; registration refuses duplicates, so there is at most one.
    if (r.name == name && r.index == index) {
      return &r;
    }
  }
  return nullptr;
}

const EventRegistration* GameHost::event(sdk::Event event) const {
  for (const EventRegistration& r : events_) {
    if (r.event == event) {
      return &r;
    }
  }
  return nullptr;
}

bool GameHost::has_event(sdk::Event event) const { return this->event(event) != nullptr; }

std::size_t GameHost::logged(std::string_view text) const {
  std::size_t count = 0;
  for (const LogLine& line : log_) {
    count += line.text == text ? 1 : 0;
  }
  return count;
}

bool GameHost::set_channel(std::string_view name, const sdk::Value& value, std::uint32_t index) {
  // Before a successful init, and after shutdown or unload, no callback is called, even for a
  // channel still listed.
  const ChannelRegistration* r = initialised_ ? channel(name, index) : nullptr;
  if (r == nullptr) {
    return false;
  }
  // Passes the registration's own null-terminated name, not the caller's string_view.
  r->callback(r->name.c_str(), r->index, &value, r->context);
  return true;
}

bool GameHost::clear_channel(std::string_view name, std::uint32_t index) {
  const ChannelRegistration* r = initialised_ ? channel(name, index) : nullptr;
  if (r == nullptr) {
    return false;
  }
  // A null value pointer tells the plug-in the channel has no value now.
  r->callback(r->name.c_str(), r->index, nullptr, r->context);
  return true;
}

void GameHost::send_event(sdk::Event event, const void* info) {
  // An event with no registration is dropped, so pause() before init does nothing.
  if (const EventRegistration* r = this->event(event)) {
    r->callback(event, info, r->context);
  }
}

void GameHost::frame() {
  // Every clock steps by frame_step_us: from zero, the first frame sends 16667 for all three
  // times, the second 33334.
  render_time_ += frame_step_us;
  simulation_time_ += frame_step_us;
  paused_simulation_time_ += frame_step_us;
  frame(sdk::FrameStartInfo{0, 0, render_time_, simulation_time_, paused_simulation_time_});
}

void GameHost::frame(const sdk::FrameStartInfo& info) {
  // Given times become the base for later stepped frames, so a test can jump the clocks and go on
  // stepping from there.
  render_time_ = info.render_time;
  simulation_time_ = info.simulation_time;
  paused_simulation_time_ = info.paused_simulation_time;
  send_event(sdk::event::frame_start, &info);
}

void GameHost::pause() { send_event(sdk::event::paused, nullptr); }
// Resuming is the started event.
void GameHost::resume() { send_event(sdk::event::started, nullptr); }

void GameHost::send_attributes(sdk::Event event, std::string_view id, const Attributes& attributes) {
  std::vector<sdk::NamedValue> list;
  // One extra slot for the terminating entry.
  list.reserve(attributes.size() + 1);
  for (const Attribute& a : attributes) {
    sdk::NamedValue named{};
    named.name = a.name.c_str();
    named.index = a.index;
    named.value = a.value;
    // Pointed at the Attribute's owned text only now, so it stays valid for as long as the
    // callback runs.
    if (a.text) {
      named.value.string = a.text->c_str();
    }
    list.push_back(named);
  }
  list.push_back(sdk::NamedValue{});  // the list ends at a null name
  // An owned copy, since a string_view need not end in a null byte.
  const std::string id_text(id);
  // The two info types differ; each lives on the stack only for the callback.
  if (event == sdk::event::gameplay) {
    const sdk::GameplayEventInfo info{id_text.c_str(), list.data()};
    send_event(event, &info);
  } else {
    const sdk::ConfigurationInfo info{id_text.c_str(), list.data()};
    send_event(event, &info);
  }
}

void GameHost::configure(std::string_view id, const Attributes& attributes) {
  send_attributes(sdk::event::configuration, id, attributes);
}

void GameHost::gameplay(std::string_view id, const Attributes& attributes) {
  send_attributes(sdk::event::gameplay, id, attributes);
}

Attributes GameHost::job_attributes(const JobSpec& job) {
  return {
      text("cargo.id", job.cargo_id),
      text("cargo", job.cargo),
      attr("cargo.mass", f32_value(job.cargo_mass_kg)),
      text("destination.city.id", job.destination_city_id),
      text("destination.city", job.destination_city),
      text("source.city.id", job.source_city_id),
      text("source.city", job.source_city),
      text("destination.company.id", job.destination_company_id),
      text("destination.company", job.destination_company),
      text("source.company.id", job.source_company_id),
      text("source.company", job.source_company),
      attr("income", u64_value(job.income)),
      attr("delivery.time", u32_value(job.delivery_time)),
      attr("cargo.loaded", bool_value(true)),
      text("job.market", job.market),
      attr("is.special.job", bool_value(false)),
      attr("planned_distance.km", u32_value(job.planned_distance_km)),
  };
}

Attributes GameHost::bus_attributes(const JobSpec& job, const std::vector<BusStop>& stops) {
  Attributes attributes = {
      text("source.city", job.source_city),
      text("destination.city", job.destination_city),
      text("cargo", job.cargo),
      attr("income", u64_value(job.income)),
      attr("planned_distance.km", u32_value(job.planned_distance_km)),
      attr("bus.stages.count", u32_value(static_cast<std::uint32_t>(stops.size()))),
      attr("bus.stages.current", u32_value(0)),
  };
  // Each stop's three attributes share the stop's index: two stops give indices 0 and 1 for each
  // name.
  for (std::uint32_t i = 0; i < stops.size(); ++i) {
    attributes.push_back(text("source_stop.name", stops[i].source, i));
    attributes.push_back(text("destination_stop.name", stops[i].destination, i));
    attributes.push_back(
        attr("source_stop.entering_passengers.planned", u32_value(stops[i].entering_passengers_planned), i));
  }
  return attributes;
}

void GameHost::start_job(const JobSpec& job) { configure("job", job_attributes(job)); }

void GameHost::start_car_job(const JobSpec& job) {
  Attributes attributes = job_attributes(job);
  // A car job is the truck job without job.market and cargo.loaded, with the market sent as
  // car_job.market instead.
  std::erase_if(attributes, [](const Attribute& a) { return a.name == "job.market" || a.name == "cargo.loaded"; });
  attributes.push_back(text("car_job.market", job.market));
  configure("car_job", attributes);
}

void GameHost::start_bus_job(const JobSpec& job, const std::vector<BusStop>& stops) {
  configure("bus_job", bus_attributes(job, stops));
}

// With no attributes, only the terminating entry is sent.
void GameHost::end_job(std::string_view configuration) { configure(configuration, {}); }

void GameHost::drive(const DriveState& state) {
  // Each of the six values reaches the plug-in only if its channel is registered; one frame
  // follows them all.
  set_channel("truck.speed", f32_value(state.speed_ms));
  set_channel("truck.odometer", f32_value(state.odometer_km));
  set_channel("truck.fuel.amount", f32_value(state.fuel_l));
  // Heading, pitch and roll are always zero here.
  set_channel("truck.world.placement", dplacement_value(state.x, state.y, state.z, 0.0F, 0.0F, 0.0F));
  set_channel("truck.engine.enabled", bool_value(state.engine_on));
  set_channel("truck.cruise_control", f32_value(state.cruise_control_ms));
  frame();
}

void GameHost::deliver(const DeliverySpec& delivery, std::string_view event) {
  Attributes attributes = {
      attr("revenue", s64_value(delivery.revenue)),
      attr("earned.xp", s32_value(delivery.earned_xp)),
      attr("cargo.damage", f32_value(delivery.cargo_damage)),
      attr("distance.km", f32_value(delivery.distance_km)),
      attr("delivery.time", u32_value(delivery.delivery_time)),
      attr("auto.park.used", bool_value(delivery.auto_park_used)),
      attr("auto.load.used", bool_value(delivery.auto_load_used)),
  };
  // The two optional attributes are sent only when the spec sets them.
  if (delivery.passenger_satisfaction) {
    attributes.push_back(attr("passenger.satisfaction", f32_value(*delivery.passenger_satisfaction)));
  }
  if (delivery.vehicle_damage) {
    attributes.push_back(attr("vehicle.damage", f32_value(*delivery.vehicle_damage)));
  }
  gameplay(event, attributes);
}

void GameHost::cancel(std::int64_t penalty, std::string_view event) {
  gameplay(event, {attr("cancel.penalty", s64_value(penalty))});
}

void GameHost::fine(std::int64_t amount, std::string offence) {
  // The offence is owned text, so the moved string lives until the event is sent.
  gameplay("player.fined", {text("fine.offence", std::move(offence)), attr("fine.amount", s64_value(amount))});
}

void GameHost::pay_toll(std::int64_t amount) { gameplay("player.tollgate.paid", {attr("pay.amount", s64_value(amount))}); }

void GameHost::use_ferry(std::string source, std::string target, std::int64_t amount) {
  gameplay("player.use.ferry", {attr("pay.amount", s64_value(amount)), text("source.name", std::move(source)),
                                text("target.name", std::move(target))});
}

void GameHost::use_train(std::string source, std::string target, std::int64_t amount) {
  // Same attributes as a ferry, under the train's event id.
  gameplay("player.use.train", {attr("pay.amount", s64_value(amount)), text("source.name", std::move(source)),
                                text("target.name", std::move(target))});
}

}  // namespace quobe::test
