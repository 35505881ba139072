#pragma once
// Whole-file operations with the guarantees the store files and the logs rely on: every byte
// written or an error, interrupted and partial writes continued, nothing kept open.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <tl/expected.hpp>

namespace quobe::platform {

using FileResult = tl::expected<void, std::error_code>;

// Why a file was refused. These are error codes of their own category, whose message() says it
// plainly ("the file is a symbolic link").
enum class FileRefusal {
  symbolic_link = 1,
  not_a_regular_file,
  too_large,
};
const std::error_category& file_refusal_category();
std::error_code make_error_code(FileRefusal refusal);

// Every function here opens only regular files: a FIFO, a device, a socket or a folder in a file's
// place is refused at once (FileRefusal::not_a_regular_file, or the system's EISDIR for a folder
// opened to write) instead of being waited on or written into. Writes never follow a symbolic
// link at the file itself (FileRefusal::symbolic_link); reads do.

// The whole content of a file.
tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The first max_bytes bytes of a file (all of it when it is shorter); no more is read.
tl::expected<std::string, std::error_code> read_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes);

// The last max_bytes bytes of a file (all of it when it is shorter); nothing before them is read.
tl::expected<std::string, std::error_code> read_file_end(const std::filesystem::path& path,
                                                         std::size_t max_bytes);

// When the file's content was last changed, as a UTC time. Links are followed.
tl::expected<std::chrono::system_clock::time_point, std::error_code> last_write_time(
    const std::filesystem::path& path);

// Appends bytes at the end of a file, creating it when missing (readable and writable by its owner
// only), and closes it. Other programs may read, write, rename or delete the file meanwhile.
FileResult append_file(const std::filesystem::path& path, std::string_view bytes);

// The same for a line that must survive a crash or a power loss once this returns: the bytes are
// flushed to the disk, and so is the folder's entry of a file this call created. A new file is
// readable and writable by its owner only.
FileResult append_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Creates the file or empties an existing one, writes all bytes, flushes them to the disk and
// closes it. With a mode, the file has exactly that mode before the first byte is written, also
// when it existed before; without one, a new file gets the usual mode less the umask.
FileResult write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                             std::optional<std::filesystem::perms> mode = std::nullopt);

// write_file_synced in pieces, for content too large to hold whole: create, write each piece in
// order, then finish, which flushes the file to the disk and closes it. A writer dropped without
// finish closes the file as far as it got.
class SyncedFileWriter {
 public:
  static tl::expected<SyncedFileWriter, std::error_code> create(
      const std::filesystem::path& path, std::optional<std::filesystem::perms> mode = std::nullopt);
  SyncedFileWriter(SyncedFileWriter&& other) noexcept;
  SyncedFileWriter& operator=(SyncedFileWriter&&) = delete;
  ~SyncedFileWriter();

  FileResult write(std::string_view bytes);
  FileResult finish();

 private:
  explicit SyncedFileWriter(int fd) : fd_(fd) {}
  int fd_;
};

// A file read from its start in pieces, for content too large to hold whole; closed when the
// reader goes.
class FileReader {
 public:
  static tl::expected<FileReader, std::error_code> open(const std::filesystem::path& path);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();

  // The next bytes, up to size of them, into buffer: how many, 0 at the end of the file.
  tl::expected<std::size_t, std::error_code> read(char* buffer, std::size_t size);

 private:
  explicit FileReader(int fd) : fd_(fd) {}
  int fd_;
};

// Flushes a folder's entries (for example a rename into it) to the disk.
FileResult sync_folder(const std::filesystem::path& folder);

// Renames a file, replacing what stands at `to` (a link there is replaced, never followed).
FileResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives an existing file a second name, in the same file system; fails (file_exists) when the name
// is taken. A link at `existing` is not followed: the new name is the link's.
FileResult link_file(const std::filesystem::path& existing, const std::filesystem::path& new_name);

// Whether this process may add and remove entries in `folder`, with its effective user's rights,
// on a file system that takes changes: nothing, or why not (EACCES, EROFS, ENOENT, ...).
FileResult check_writable_folder(const std::filesystem::path& folder);

// The name of the user who owns the file or folder (a link itself, not what it points at), or
// "user <id>" for an owner without a name on this system.
tl::expected<std::string, std::error_code> owner_name(const std::filesystem::path& path);

// For tests: `observer` is called with the folder at each sync_folder, before it flushes (nothing
// when empty, the default). Whatever the caller changed in the folder before is in place then.
void observe_folder_syncs(std::function<void(const std::filesystem::path& folder)> observer);

// For tests: `observer` is called with the file's path before each change of a folder made here:
// a file created or emptied to be written (SyncedFileWriter::create), a rename, a new name for a
// file (nothing when empty, the default). What came before is in place then: the folder as the
// observer finds it is what a stop right before that step would leave.
void observe_file_steps(std::function<void(const std::filesystem::path& file)> observer);

// For tests: while `error` is given, link_file fails with it (after its step is observed) without
// trying, as on a file system that has no hard links; nothing, the default, lets it link again.
void fail_file_links(std::optional<std::error_code> error);

// Takes the group's and others' permissions away from a file that has any, keeping the owner's.
// A symbolic link is not followed. An error when the file cannot be opened or changed, or is not
// a regular file.
FileResult restrict_to_owner(const std::filesystem::path& path);

}  // namespace quobe::platform

template <>
struct std::is_error_code_enum<quobe::platform::FileRefusal> : std::true_type {};
