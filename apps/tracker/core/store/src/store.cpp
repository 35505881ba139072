#include "quobe/tracker/store.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* prefs_name = "prefs.json";

// Serialises every read-change-write of prefs.json in this process.
std::mutex& prefs_lock() {
  static std::mutex lock;
  return lock;
}

StoreResult save_prefs_locked(const std::filesystem::path& folder, const Prefs& prefs) {
  return write_store_file(folder / prefs_name, json::serialize(prefs, json::Form::pretty));
}

// prefs.json as it stands: the defaults when there is none, or why it cannot be read.
tl::expected<Prefs, std::string> read_prefs(const std::filesystem::path& folder) {
  auto text = platform::read_file(folder / prefs_name);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return Prefs{};
    return tl::unexpected(text.error().message());
  }
  auto prefs = json::parse<Prefs>(*text);
  if (!prefs) return tl::unexpected(prefs.error().text());
  return *prefs;
}

constexpr UnreadableFile unreadable_prefs{"The settings", "the default settings are used",
                                          "The default settings are used",
                                          "when a setting is changed"};

}  // namespace

std::filesystem::path tmp_path(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    name.replace(dot + 1, std::string::npos, "tmp");
  } else {
    name += ".tmp";
  }
  return target.parent_path() / name;
}

namespace {

// Passes the content on to the temporary file until a piece fails.
class TemporaryFileSink final : public json::ByteSink {
 public:
  explicit TemporaryFileSink(platform::SyncedFileWriter& file) : file_(file) {}
  void write(std::string_view bytes) override {
    if (result_) result_ = file_.write(bytes);
  }
  const StoreResult& result() const { return result_; }

 private:
  platform::SyncedFileWriter& file_;
  StoreResult result_;
};

std::filesystem::path folder_of(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Whether a second name was refused because the file system has none to give (vfat, exFAT, some
// FUSE file systems), or not in this place, or the file has all it may have.
bool no_second_name(std::error_code ec) {
  return ec == std::errc::operation_not_permitted || ec == std::errc::not_supported ||
         ec == std::errc::operation_not_supported || ec == std::errc::cross_device_link ||
         ec == std::errc::too_many_links;
}

// A copy of `existing` under `new_name`, flushed to the disk; one that fails is removed again.
platform::FileResult copy_synced(const std::filesystem::path& existing,
                                 const std::filesystem::path& new_name) {
  auto reader = platform::FileReader::open(existing);
  if (!reader) return tl::unexpected(reader.error());
  auto writer = platform::SyncedFileWriter::create(new_name);
  if (!writer) return tl::unexpected(writer.error());
  const platform::FileResult copied = [&]() -> platform::FileResult {
    std::vector<char> buffer(std::size_t{64} << 10);
    for (;;) {
      auto read = reader->read(buffer.data(), buffer.size());
      if (!read) return tl::unexpected(read.error());
      if (*read == 0) return writer->finish();
      if (auto written = writer->write({buffer.data(), *read}); !written) return written;
    }
  }();
  if (!copied) {
    std::error_code ignored;
    std::filesystem::remove(new_name, ignored);
  }
  return copied;
}

// The file's second name, or where the file system gives none, a copy of it under that name: the
// whole file must lie aside before the salvaged content takes the file's own name.
platform::FileResult link_or_copy(const std::filesystem::path& existing,
                                  const std::filesystem::path& new_name) {
  platform::FileResult linked = platform::link_file(existing, new_name);
  if (linked || !no_second_name(linked.error())) return linked;
  return copy_synced(existing, new_name);
}

}  // namespace

StoreResult write_store_file(const std::filesystem::path& target, std::string_view bytes) {
  return write_store_file(target, [bytes](json::ByteSink& out) { out.write(bytes); });
}

namespace {

// The first half of write_store_file: the content in the temporary sibling, flushed.
StoreResult write_temporary(const std::filesystem::path& target,
                            const std::function<void(json::ByteSink&)>& content) {
  const std::filesystem::path tmp = tmp_path(target);
  // Whatever stands at the temporary name is this program's to replace, never to write through:
  // a link (to a file elsewhere) or a file with other names (a hard link) goes first, so the file
  // written is a new one of its own. A folder stays, and the write then fails.
  std::error_code ignored;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(tmp, ignored))) {
    std::filesystem::remove(tmp, ignored);
  }
  {
    auto file = platform::SyncedFileWriter::create(tmp, store_file_mode);
    if (!file) return tl::unexpected(file.error());
    TemporaryFileSink sink(*file);
    content(sink);
    if (!sink.result()) return sink.result();
    if (auto finished = file->finish(); !finished) return finished;
  }
  return {};
}

// The second half: the temporary sibling renamed over the target.
StoreResult move_into_place(const std::filesystem::path& target) {
  if (auto renamed = platform::rename_file(tmp_path(target), target); !renamed) return renamed;
  // Make the rename itself survive a power loss. The new content is in place either way, so a
  // folder that cannot be flushed is no reason to report the save as failed.
  (void)platform::sync_folder(folder_of(target));
  return {};
}

// Gives `file` a name of its own beside it, "<stem>.unreadable-<time><extension>" (then ...-2,
// ...-3 while a name is taken), with `step`: a rename, or a second name for it.
tl::expected<std::filesystem::path, std::error_code> name_aside(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now,
    platform::FileResult (*step)(const std::filesystem::path&, const std::filesystem::path&)) {
  // No colons: the name must be valid on every system the data folder may be copied to.
  std::string stamp = format_utc_seconds(now);
  std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
  const std::string stem = file.stem().string() + ".unreadable-" + stamp;
  const std::string extension = file.extension().string();

  constexpr int max_attempts = 1000;
  for (int n = 1; n <= max_attempts; ++n) {
    const std::filesystem::path candidate =
        file.parent_path() / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + extension);
    // Only one tracker runs at a time, so nothing can take the name between the look and the
    // step; a second name fails by itself on a name that is taken.
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(candidate, ec);
    if (std::filesystem::exists(status)) continue;
    if (ec && ec != std::errc::no_such_file_or_directory) return tl::unexpected(ec);
    if (auto done = step(file, candidate); !done) {
      if (done.error() == std::errc::file_exists) continue;
      return tl::unexpected(done.error());
    }
    return candidate;
  }
  return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

StoreResult write_store_file(const std::filesystem::path& target,
                             const std::function<void(json::ByteSink&)>& content) {
  if (auto written = write_temporary(target, content); !written) return written;
  return move_into_place(target);
}

Salvage salvage_store_file(const std::filesystem::path& file,
                           const std::function<void(json::ByteSink&)>& content,
                           std::chrono::system_clock::time_point now) {
  // The order keeps the file's own name on a whole file at every moment: the original until the
  // rename, which brings the salvaged one; the original's second name comes before that rename.
  const StoreResult written = write_temporary(file, content);
  // Without the salvaged content the file stays as it is, and is looked at again at the next start:
  // a second name now would only add one more at every start.
  if (!written) return {written, tl::unexpected(written.error()), written};
  Salvage salvage{written, name_aside(file, now, link_or_copy), {}};
  if (!salvage.aside) {
    salvage.replaced = tl::unexpected(salvage.aside.error());
    return salvage;
  }
  // The second name reaches the disk before the first one changes its file.
  (void)platform::sync_folder(folder_of(file));
  salvage.replaced = move_into_place(file);
  return salvage;
}

StoreResult delete_store_file(const std::filesystem::path& target) {
  std::error_code ec;
  if (!std::filesystem::remove(target, ec)) {
    if (ec) return tl::unexpected(ec);
    return {};  // not there: nothing to flush
  }
  (void)platform::sync_folder(folder_of(target));
  return {};
}

tl::expected<std::filesystem::path, std::error_code> set_aside_store_file(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  return name_aside(file, now, platform::rename_file);
}

void set_aside_unreadable(const std::filesystem::path& file, const UnreadableFile& text,
                          std::string_view reason, Log& log, std::chrono::system_clock::time_point now) {
  const std::string name = file.filename().string();
  auto aside = set_aside_store_file(file, now);
  if (aside) {
    log.write(fmt::format("{} in {} can't be read ({}). It was set aside as {} and {}.", text.what,
                          name, reason, aside->string(), text.outcome));
  } else {
    log.write(fmt::format("{} in {} can't be read ({}), and it couldn't be set aside ({}). {}, and "
                          "the file will be replaced {}.",
                          text.what, name, reason, aside.error().message(), text.outcome_text,
                          text.replaced));
  }
}

void write_json(json::Writer& w, const Prefs& prefs) {
  auto o = w.object();
  o.field("tray_notice_seen", prefs.tray_notice_seen);
  o.field("quiet_jobs", prefs.quiet_jobs);
  o.field("quiet_discord", prefs.quiet_discord);
  o.field("tester", prefs.tester);
  o.field("testing_copy", prefs.testing_copy);
}

bool read_json(json::Reader& r, Prefs& prefs) {
  return json::read_object(r, "struct Prefs",
                           json::defaulted("tray_notice_seen", prefs.tray_notice_seen),
                           json::defaulted("quiet_jobs", prefs.quiet_jobs),
                           json::defaulted("quiet_discord", prefs.quiet_discord),
                           json::defaulted("tester", prefs.tester),
                           json::defaulted("testing_copy", prefs.testing_copy));
}

Prefs load_prefs(const std::filesystem::path& folder) { return read_prefs(folder).value_or(Prefs{}); }

Prefs load_prefs(const std::filesystem::path& folder, Log& log,
                 std::chrono::system_clock::time_point now) {
  auto prefs = read_prefs(folder);
  if (prefs) return *prefs;
  set_aside_unreadable(folder / prefs_name, unreadable_prefs, prefs.error(), log, now);
  return {};
}

StoreResult save_prefs(const std::filesystem::path& folder, const Prefs& prefs) {
  std::lock_guard guard(prefs_lock());
  return save_prefs_locked(folder, prefs);
}

tl::expected<Prefs, std::error_code> update_prefs(const std::filesystem::path& folder,
                                                  const std::function<void(Prefs&)>& change) {
  std::lock_guard guard(prefs_lock());
  Prefs prefs = load_prefs(folder);
  change(prefs);
  if (auto saved = save_prefs_locked(folder, prefs); !saved) return tl::unexpected(saved.error());
  return prefs;
}

}  // namespace quobe::tracker
