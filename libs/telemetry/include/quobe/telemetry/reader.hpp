#pragma once
// The tracker's view of the game: four times a second the tracking task asks a TelemetrySource for
// a snapshot. TelemetryReader is the real source: it copies the shared block that the plug-in
// writes, checks it, recognises the game and the multiplayer mod, turns the block's toggle bytes
// into a job result and job events, and reports a job only once two reads agree on it.
//
//   auto reader = quobe::telemetry::TelemetryReader::create();
//   TelemetrySnapshot s = reader->read();
//   if (s.state == SnapshotState::none) show(reader->last_error());

#include <quobe/platform/clock.hpp>
#include <quobe/platform/processes.hpp>
#include <quobe/platform/shm.hpp>
#include <quobe/telemetry/block.hpp>
#include <quobe/telemetry/records.hpp>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quobe::telemetry {

enum class SnapshotState {
  none,     // no running game could be read; the reason, if any, is the source's last_error
  running,  // the block was read and shows a running game
};

enum class JobResult { none, delivered, cancelled };

// What the game reported for a delivered job.
struct DeliveryResult {
  std::int64_t revenue = 0;
  double game_distance_km = 0;
  std::optional<double> passenger_satisfaction;
  friend bool operator==(const DeliveryResult&, const DeliveryResult&) = default;
};

// One read of the block. A none snapshot carries nothing but its state.
struct TelemetrySnapshot {
  SnapshotState state = SnapshotState::none;
  Game game = Game::ets2;
  bool paused = false;
  bool multiplayer = false;
  std::uint64_t at_ms = 0;  // since the reader was built
  double speed_ms = 0;
  double odometer_km = 0;
  double fuel_l = 0;
  double cargo_damage = 0;  // 0 to 1
  double x = 0;
  double z = 0;
  std::optional<JobInfo> job;  // only once confirmed
  JobResult result = JobResult::none;
  std::optional<DeliveryResult> delivery;  // only with a delivered result
  std::vector<JobEvent> events;            // at most one of each kind: fine, toll, ferry, train
  friend bool operator==(const TelemetrySnapshot&, const TelemetrySnapshot&) = default;
};

// What the tracking task reads from.
class TelemetrySource {
 public:
  virtual ~TelemetrySource() = default;
  virtual TelemetrySnapshot read() = 0;
  // True when the source has nothing more to give.
  virtual bool is_finished() const = 0;
  // Why the last read found no running game, when that was a problem worth showing.
  virtual std::optional<std::string> last_error() const = 0;
  // Where the source stands in the block after its last read of a running game, for the job that
  // is saved to take up from after a restart; nothing when it cannot say.
  virtual std::optional<ToggleMark> mark() const { return std::nullopt; }
  // Whether the last read found nothing to read at all (no game has made its block) and the source
  // can wait for that to change with wait_for_game, instead of being read again at every tick.
  virtual bool can_wait_for_game() const { return false; }
  // Returns once a game may have come; the next read tells. Only after can_wait_for_game.
  virtual asio::awaitable<void> wait_for_game() { co_return; }
};

enum class MultiplayerCheck {
  Singleplayer,
  Multiplayer,
  CheckFailed,     // the process list could not be taken
  GameNotRunning,  // no process runs the game's executable
};

// Whether the game runs under the multiplayer mod: some process of the game's executable has the
// mod's module loaded. Looks at the /proc tree under proc_root.
MultiplayerCheck detect_multiplayer(
    Game game, const std::filesystem::path& proc_root = platform::default_proc_root);

// The same for a reader that checks again and again: `known` holds the game's processes found by
// the last check, and only those are looked at while one of them still runs the game; the whole
// process list only when none does (the game ended or was started again). Updated with the
// processes of this check.
MultiplayerCheck detect_multiplayer(
    Game game, std::vector<int>& known,
    const std::filesystem::path& proc_root = platform::default_proc_root);

// The text of a char[width] field of the block at `offset`: its bytes up to the first zero byte or
// the width, broken UTF-8 sequences replaced by U+FFFD, Unicode white space trimmed at both ends.
// A field that does not lie wholly inside the block reads as empty.
std::string block_text(std::span<const std::byte> block, std::size_t offset, std::size_t width);

// Whether two values describe the same job: all ten fields equal, the numbers exactly.
bool same_job(const JobInfo& a, const JobInfo& b);

// While it waits for a game, the reader looks for the block at least this often, should the
// system miss telling of it.
inline constexpr std::chrono::seconds block_look_interval{10};

// The texts that last_error returns.
inline constexpr std::string_view unreadable_text =
    "The telemetry plugin's memory could not be read.";
// What the log says of a block of another user (the block's name in it).
std::string foreign_block_text(std::string_view mapping_name);
std::string plugin_revision_text(std::uint32_t found);
std::string zone_revision_text(std::uint32_t found);

// The reader's seams. create() fills them for the real game; tests replace any of them.
struct ReaderOptions {
  // The shared-memory object's name.
  std::string mapping_name{default_mapping_name};
  // Time: the origin of at_ms (on the boot clock, so that job times stay true across a suspend),
  // the age of the multiplayer check, and the longest wait for a game between two looks.
  std::shared_ptr<platform::Clock> clock;
  std::function<MultiplayerCheck(Game)> multiplayer_check;
  // Copies the first out.size() bytes of the named object; a platform::SharedMemoryReader, which
  // keeps the block open while a game runs, unless a test needs to act in the middle of a copy.
  std::function<tl::expected<platform::ShmObject, platform::ShmFailure>(std::string_view name,
                                                                      std::span<std::byte> out)>
      copy_block;
  // Waits until the named object may exist; false when that cannot be told, and the reader is
  // then read at every tick. platform::wait_for_shared_memory unless a test replaces it.
  std::function<asio::awaitable<bool>(std::string_view name)> wait_for_block;
  // Hears, once per block, of a block the reader refuses that a player would otherwise wonder
  // about: one that belongs to another user of the machine (the game started by another user).
  // Gets a whole sentence for the log. Nothing is told while it is empty.
  std::function<void(std::string_view line)> notice;
  // Where the reader of an earlier run left the block (saved with the job it was tracking). The
  // first read of a running game takes its toggles from it instead of only noting them, when the
  // block is still the one the mark was taken from; otherwise it is dropped.
  std::optional<ToggleMark> resume;
};

// Keeps the block open between the reads of a running game, and lets it go at the first read that
// finds no running game or a block that has lost its name, so the block vanishes with the game.
// One caller at a time: the reader is not shared between threads.
class TelemetryReader final : public TelemetrySource {
 public:
  // The reader of the running game: the block named by QUOBE_TELEMETRY_SHM (normally
  // "/QuobeTelemetry"), the system's clocks, and the multiplayer check on /proc.
  static std::unique_ptr<TelemetryReader> create();

  // Options left empty get the real ones.
  explicit TelemetryReader(ReaderOptions options);

  TelemetrySnapshot read() override;
  bool is_finished() const override { return false; }
  std::optional<std::string> last_error() const override { return error_text_; }
  std::optional<ToggleMark> mark() const override { return mark_; }
  bool can_wait_for_game() const override { return block_missing_ && !cannot_wait_; }
  asio::awaitable<void> wait_for_game() override;

 private:
  enum ToggleIndex { delivered, cancelled, fined, tollgate, ferry, train, toggle_count };
  struct Toggles {
    bool value[toggle_count] = {};
  };
  struct PendingEvents {
    bool fine = false;
    bool toll = false;
    bool ferry = false;
    bool train = false;
  };
  struct MultiplayerCache {
    platform::MonoTime at;
    Game game;
    MultiplayerCheck result;
  };

  TelemetrySnapshot none(std::optional<std::string> error, bool keep_mp_cache = false);
  void reset();
  const TelemetryBlock& results_block(const TelemetryBlock& first, const std::string& identity);
  MultiplayerCheck multiplayer(Game game);
  bool resumes(const TelemetryBlock& block, const std::string& identity, Game game) const;

  ReaderOptions options_;
  // The block held open between reads, when the reader copies it itself.
  std::shared_ptr<platform::SharedMemoryReader> held_;
  bool block_missing_ = false;  // the last read found no block
  bool cannot_wait_ = false;    // the system cannot tell when a block appears
  // Both copies are allocated once; the second one is only filled when a job has just been
  // delivered.
  std::unique_ptr<TelemetryBlock> buffer_;
  std::unique_ptr<TelemetryBlock> results_buffer_;
  std::optional<JobInfo> previous_job_;
  bool job_confirmed_ = false;
  bool previous_unpaused_ = false;
  double remembered_cargo_damage_ = 0;
  std::optional<Toggles> previous_toggles_;
  PendingEvents pending_events_;
  std::optional<std::string> error_text_;
  platform::BootTime created_at_;
  std::optional<MultiplayerCache> mp_cache_;
  std::optional<ToggleMark> resume_;
  std::optional<ToggleMark> mark_;
  std::string foreign_told_;  // the other user's block last told of
};

}  // namespace quobe::telemetry
