#pragma once
// The data folder's store files: each is replaced whole through a temporary sibling, so it holds
// either its previous or its new content, also after a crash or a power loss; and prefs.json.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/tracker/log.hpp"

namespace quobe::tracker {

// A failure carries the operating system's error; its message() is the text callers show
// ("Couldn't save the job queue: {}").
using StoreResult = tl::expected<void, std::error_code>;

// The mode of every store file: they hold the login, the account's jobs and where the player
// drives, so only the owner reads and writes them, whatever the umask.
inline constexpr std::filesystem::perms store_file_mode =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The temporary sibling of a store file: the text after the last dot of the name becomes "tmp"
// (queue.json: queue.tmp, a.b.json: a.b.tmp); a name with no dot after its first character gets
// ".tmp" added.
std::filesystem::path tmp_path(const std::filesystem::path& target);

// Writes bytes to tmp_path(target), flushes them to the disk and renames the file over target.
// On a failure the target keeps its previous content (the temporary file may stay behind). The
// temporary file has store_file_mode before its first byte, so nothing is ever readable by others.
StoreResult write_store_file(const std::filesystem::path& target, std::string_view bytes);

// Deletes a store file (one that is not there counts as deleted) and flushes the folder, so that
// the deletion too survives a power loss.
StoreResult delete_store_file(const std::filesystem::path& target);

// The same for content too large to hold whole: content writes all of it into the sink it is
// given, which passes it on to the temporary file piece by piece. The first failure of a piece
// ends the save with that error; the rest of the content goes nowhere.
StoreResult write_store_file(const std::filesystem::path& target,
                             const std::function<void(json::ByteSink&)>& content);

// Moves a store file that cannot be read out of the way, into the same folder, so that the next
// write of the store file cannot destroy what it still holds: queue.json becomes
// queue.unreadable-20260301T080509Z.json with the given UTC time (then ...Z-2.json, ...Z-3.json
// while a name is taken). Gives the new path. Meant for start-up, before anything writes the file.
tl::expected<std::filesystem::path, std::error_code> set_aside_store_file(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now);

// What salvage_store_file did, each step tried only once the one before it worked: the salvaged
// content written to the temporary sibling, where the whole file was given its second name, and
// how the salvaged content took the file's own name. A step not tried has the error of the one
// that kept it from being tried.
struct Salvage {
  StoreResult written;
  tl::expected<std::filesystem::path, std::error_code> aside;
  StoreResult replaced;
};

// Replaces a store file that cannot be read whole by what could be read of it, keeping the whole
// file beside it under set_aside_store_file's name: the salvaged content goes to the temporary
// sibling, the file gets that second name (a hard link, or where the file system has none, a copy
// flushed to the disk), then the sibling is renamed over it. At every moment the file's own name
// holds the whole original or the salvaged content, so a stop between two steps leaves a start
// everything it could read before. When the salvaged content cannot be written or the second
// name cannot be given, the file stays as it was. Meant for start-up, like set_aside_store_file.
Salvage salvage_store_file(const std::filesystem::path& file,
                           const std::function<void(json::ByteSink&)>& content,
                           std::chrono::system_clock::time_point now);

// How the log speaks of a store file that cannot be read: what it holds, what becomes of that and
// when the file is written anew.
struct UnreadableFile {
  const char* what;          // "The job queue"
  const char* outcome;       // within a sentence: "the queue starts empty"
  const char* outcome_text;  // beginning one: "The queue starts empty"
  const char* replaced;      // "when a job is queued"
};

// A store file that is there but cannot be read (`reason`) is set aside (set_aside_store_file with
// now) before anything can write over what it may still hold, and the log says so: "{what} in
// {name} can't be read ({reason}). It was set aside as {path} and {outcome}." When the file
// cannot be moved the line says so too, and when the file will be replaced. Meant for start-up,
// like set_aside_store_file.
void set_aside_unreadable(const std::filesystem::path& file, const UnreadableFile& text,
                          std::string_view reason, Log& log, std::chrono::system_clock::time_point now);

// The data folder, as the shell's managed state keeps it.
struct Store {
  std::filesystem::path folder;
};

// prefs.json, in this key order.
struct Prefs {
  bool tray_notice_seen = false;
  bool quiet_jobs = false;
  bool quiet_discord = false;
  bool tester = false;
  // Absent: the tester never chose, which counts as on.
  std::optional<bool> testing_copy;

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

void write_json(json::Writer& w, const Prefs& prefs);
bool read_json(json::Reader& r, Prefs& prefs);

// The preferences in prefs.json of the data folder; the defaults when the file is missing or
// cannot be read as prefs in any way.
Prefs load_prefs(const std::filesystem::path& folder);

// The same once at start: a prefs.json that is there but cannot be read is set aside with a line
// in the log before the defaults are used, so that the next change of a setting does not write
// over the player's choices.
Prefs load_prefs(const std::filesystem::path& folder, Log& log,
                 std::chrono::system_clock::time_point now);

// Writes prefs.json whole (pretty form, all five keys).
StoreResult save_prefs(const std::filesystem::path& folder, const Prefs& prefs);

// Loads prefs.json, applies change and saves the result, all under one process-wide lock that
// save_prefs takes too, so changes of different keys from different threads never undo each other.
// change runs under that lock: it must only edit the record (no prefs call, no wait). Gives the
// record as saved.
tl::expected<Prefs, std::error_code> update_prefs(const std::filesystem::path& folder,
                                                  const std::function<void(Prefs&)>& change);

}  // namespace quobe::tracker
