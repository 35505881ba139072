/*
 * Linux file operations built on POSIX calls, each returning a tl::expected that carries a
 * std::error_code on failure. Every file is opened through posix::open_regular, which refuses
 * anything but a regular file and reports refusals in the FileRefusal category defined here.
 * Readers and writers own one descriptor and mark a moved-from object with -1 so that only one of
 * them closes it. Synced writes fsync the file, and when a new name appears they also fsync its
 * folder. Renames, links, synced file creation and folder syncs first tell an optional
 * process-wide observer about their path, and links can be made to fail on demand; both hooks sit
 * behind mutexes.
 */
#include "quobe/platform/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "posix.hpp"

namespace quobe::platform {

namespace {

using posix::Fd;

// Reads errno at the moment of the call, so it must run before any other call that could change
// errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Gives the text for each FileRefusal value; a number that matches no enumerator falls through to
// the general message below.
class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "quobe.file_refusal"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::symbolic_link:
        return "the file is a symbolic link";
      case FileRefusal::not_a_regular_file:
        return "it is not a regular file";
      case FileRefusal::too_large:
        return "the file is too large";
    }
    return "the file was refused";
  }
};

// A write may take fewer bytes than it was given, so the loop drops what went in and writes again
// until nothing is left; EINTR retries. On another error the bytes already written stay in the
// file. Empty input writes nothing and succeeds.
FileResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

// A function-local static gives one category object, and error codes compare their categories by
// address, so every refusal code must point at this instance.
const std::error_category& file_refusal_category() {
  static const RefusalCategory category;
  return category;
}

std::error_code make_error_code(FileRefusal refusal) {
  return {static_cast<int>(refusal), file_refusal_category()};
}

namespace posix {

tl::expected<int, std::error_code> open_regular(const std::filesystem::path& path, int flags,
                                                mode_t mode) {
  // Non-blocking for the open itself: a FIFO would otherwise wait for its other end for ever.
  Fd fd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    // Captured before lstat, which sets errno itself.
    const std::error_code error = last_error();
    struct stat info {};
    const bool known = ::lstat(path.c_str(), &info) == 0;
    // ELOOP from O_NOFOLLOW means the last part of the path is a link, and lstat confirms this; an
    // ELOOP that comes from a chain of links in the middle of the path stays the system error.
    if (error == std::errc::too_many_symbolic_link_levels && (flags & O_NOFOLLOW) != 0 && known &&
        S_ISLNK(info.st_mode)) {
      return tl::unexpected(make_error_code(FileRefusal::symbolic_link));
    }
    // Opened to write, a FIFO without a reader and a socket give ENXIO.
    if (error == std::errc::no_such_device_or_address && known && !S_ISREG(info.st_mode)) {
      return tl::unexpected(make_error_code(FileRefusal::not_a_regular_file));
    }
    return tl::unexpected(error);
  }
  struct stat info {};
  // The check runs on the descriptor that was actually opened, so a file swapped in under the same
  // name afterwards cannot change the answer.
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_error());
  if (!S_ISREG(info.st_mode)) return tl::unexpected(make_error_code(FileRefusal::not_a_regular_file));
  const int status = ::fcntl(fd.get(), F_GETFL);
  // O_NONBLOCK was needed only for the open; it is cleared so that later reads and writes block as
  // usual.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return tl::unexpected(last_error());
  }
  // Every earlier return lets Fd close the descriptor; only this success hands it to the caller.
  return fd.release();
}

}  // namespace posix

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return read_file_start(path, std::string::npos);
}

tl::expected<std::string, std::error_code> read_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
  auto file = FileReader::open(path);
  if (!file) return tl::unexpected(file.error());
  std::string content;
  char buf[65536];
  // Each read asks for at most what is still allowed, so the result never exceeds max_bytes. With
  // max_bytes 100000 the first read asks for 65536 and the second for 34464, and then the loop
  // stops. A max_bytes of 0 returns an empty string without reading. A read that returns 0 ends
  // the loop early.
  while (content.size() < max_bytes) {
    auto n = file->read(buf, std::min(sizeof buf, max_bytes - content.size()));
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    content.append(buf, *n);
  }
  return content;
}

tl::expected<std::string, std::error_code> read_file_end(const std::filesystem::path& path,
                                                         std::size_t max_bytes) {
  auto opened = posix::open_regular(path, O_RDONLY);
  if (!opened) return tl::unexpected(opened.error());
  Fd fd(*opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_error());
  // A negative st_size is treated as 0.
  const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  // With a size of 1000 and max_bytes of 300, from is 700 and the 300 bytes from offset 700 are
  // read; a file no larger than max_bytes is read whole.
  const std::size_t from = size > max_bytes ? size - max_bytes : 0;
  std::string content(size - from, '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    // pread uses absolute offsets, so the file position plays no part. Bytes appended after the
    // fstat are not read.
    const ssize_t n = ::pread(fd.get(), content.data() + got, content.size() - got,
                              static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    if (n == 0) break;  // it became shorter meanwhile
    got += static_cast<std::size_t>(n);
  }
  content.resize(got);
  return content;
}

tl::expected<FileReader, std::error_code> FileReader::open(const std::filesystem::path& path) {
  auto fd = posix::open_regular(path, O_RDONLY);
  if (!fd) return tl::unexpected(fd.error());
  return FileReader(*fd);
}

// The moved-from reader keeps -1, so its destructor closes nothing.
FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The descriptor is wrapped in Fd only to close it; a close error is dropped.
FileReader::~FileReader() { Fd closed(fd_); }

// A count smaller than size is not the end of the file; only 0 is.
tl::expected<std::size_t, std::error_code> FileReader::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_error());
  }
}

tl::expected<std::chrono::system_clock::time_point, std::error_code> last_write_time(
    const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so the time is that of the link's target.
  if (::stat(path.c_str(), &info) != 0) return tl::unexpected(last_error());
  using namespace std::chrono;
  // A time stamp far in the future (any file may carry one) is held at the clock's end.
  constexpr auto latest = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
  // Both bounds sit one second inside the duration's range, so adding tv_nsec, which is below one
  // second, cannot overflow the nanosecond sum.
  constexpr auto earliest = duration_cast<seconds>(system_clock::duration::min()).count() + 1;
  const auto whole = std::clamp<std::int64_t>(info.st_mtim.tv_sec, earliest, latest);
  return system_clock::time_point{duration_cast<system_clock::duration>(
      seconds{whole} + nanoseconds{info.st_mtim.tv_nsec})};
}

FileResult append_file(const std::filesystem::path& path, std::string_view bytes) {
  // A new file is its owner's alone, whatever the umask lets through.
  auto opened = posix::open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
  if (!opened) return tl::unexpected(opened.error());
  Fd fd(*opened);
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  return fd.close();
}

FileResult append_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  bool created = true;
  // O_EXCL makes a file of its own or fails: it follows no link and opens nothing in the way.
  auto opened = posix::open_regular(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0600);
  if (!opened && opened.error() == std::errc::file_exists) {
    created = false;
    // The existing file is opened without O_CREAT. If it was removed between the two opens, this
    // open fails and its error is returned.
    opened = posix::open_regular(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  }
  if (!opened) return tl::unexpected(opened.error());
  Fd fd(*opened);
  // The umask may have taken the owner's bits; nobody else gets any.
  if (created && ::fchmod(fd.get(), 0600) != 0) return tl::unexpected(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  // The bytes reach the disk before close, so a crash after success cannot lose them.
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  if (auto closed = fd.close(); !closed) return closed;
  // An existing file's name is already recorded in its folder; only a new name needs the folder
  // synced. A bare file name has an empty parent, so the current folder, ".", is synced.
  if (!created) return {};
  const std::filesystem::path folder = path.parent_path();
  return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

// If a write fails, the writer's destructor closes the file without a flush, and whatever was
// written stays in it.
FileResult write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                             std::optional<std::filesystem::perms> mode) {
  auto file = SyncedFileWriter::create(path, mode);
  if (!file) return tl::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->finish();
}

namespace {

std::mutex file_step_lock;
std::function<void(const std::filesystem::path&)> file_step_observer;

// The observer runs under the mutex, so a change made through observe_file_steps waits for a
// running call. An observer that calls rename_file, link_file or SyncedFileWriter::create would
// deadlock, because std::mutex does not allow a second lock by the same thread.
void file_step(const std::filesystem::path& file) {
  std::lock_guard lock(file_step_lock);
  if (file_step_observer) file_step_observer(file);
}

}  // namespace

void observe_file_steps(std::function<void(const std::filesystem::path& file)> observer) {
  std::lock_guard lock(file_step_lock);
  file_step_observer = std::move(observer);
}

FileResult rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The observer sees the destination before the rename. ::rename replaces an existing `to`, and
  // the folder is not synced here.
  file_step(to);
  if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_error());
  return {};
}

namespace {

std::mutex link_failure_lock;
std::optional<std::error_code> link_failure;

}  // namespace

// While an error is set, each link_file reports the observer step and then returns that error
// without touching the filesystem; nullopt restores real links.
void fail_file_links(std::optional<std::error_code> error) {
  std::lock_guard lock(link_failure_lock);
  link_failure = error;
}

FileResult link_file(const std::filesystem::path& existing, const std::filesystem::path& new_name) {
  file_step(new_name);
  {
    std::lock_guard lock(link_failure_lock);
    if (link_failure) return tl::unexpected(*link_failure);
  }
  // With flags 0, linkat links a symbolic link at `existing` itself, not its target. It fails with
  // EEXIST when new_name exists.
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, new_name.c_str(), 0) != 0) {
    return tl::unexpected(last_error());
  }
  return {};
}

tl::expected<SyncedFileWriter, std::error_code> SyncedFileWriter::create(
    const std::filesystem::path& path, std::optional<std::filesystem::perms> mode) {
  file_step(path);
  // Without a mode, 0666 narrowed by the umask applies, and only to a newly created file.
  const auto create_mode = mode ? static_cast<mode_t>(*mode) : mode_t{0666};
  auto opened = posix::open_regular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, create_mode);
  if (!opened) return tl::unexpected(opened.error());
  // From here the writer owns the descriptor, so an fchmod failure closes it through the writer's
  // destructor.
  SyncedFileWriter file(*opened);
  // An existing file keeps its old mode through O_TRUNC; set it before any byte goes in.
  if (mode && ::fchmod(file.fd_, static_cast<mode_t>(*mode)) != 0) {
    return tl::unexpected(last_error());
  }
  return file;
}

SyncedFileWriter::SyncedFileWriter(SyncedFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

SyncedFileWriter::~SyncedFileWriter() { Fd closed(fd_); }

FileResult SyncedFileWriter::write(std::string_view bytes) { return write_all(fd_, bytes); }

FileResult SyncedFileWriter::finish() {
  // The descriptor is taken out first, so the destructor closes nothing afterwards and a failed
  // fsync still closes it through Fd. A second finish works on -1 and fails with EBADF.
  Fd fd(std::exchange(fd_, -1));
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  return fd.close();
}

namespace {

std::mutex folder_sync_lock;
std::function<void(const std::filesystem::path&)> folder_sync_observer;

}  // namespace

void observe_folder_syncs(std::function<void(const std::filesystem::path& folder)> observer) {
  std::lock_guard lock(folder_sync_lock);
  folder_sync_observer = std::move(observer);
}

FileResult sync_folder(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(folder_sync_lock);
    // The observer runs before the open, even when the open then fails.
    if (folder_sync_observer) folder_sync_observer(folder);
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(last_error());
  // fsync on the folder commits its entries, such as a name just created or renamed.
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  return fd.close();
}

FileResult check_writable_folder(const std::filesystem::path& folder) {
  // AT_EACCESS checks with the effective IDs. Write and search permission are both needed to
  // create entries in the folder.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<std::string, std::error_code> owner_name(const std::filesystem::path& path) {
  struct stat info {};
  // lstat gives the owner of a link itself, not of its target.
  if (::lstat(path.c_str(), &info) != 0) return tl::unexpected(last_error());
  return posix::user_name(info.st_uid);
}

std::string posix::user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // If the buffer is too small, if the user has no entry, or if the name is empty, the result is
  // the numeric form, such as "user 1001".
  const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  if (rc == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return std::string(found->pw_name);
  }
  return "user " + std::to_string(uid);
}

FileResult restrict_to_owner(const std::filesystem::path& path) {
  auto opened = posix::open_regular(path, O_RDONLY | O_NOFOLLOW);
  if (!opened) return tl::unexpected(opened.error());
  Fd fd(*opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_error());
  // Clears only the group and other bits and keeps setuid, setgid and sticky: 0644 becomes 0600
  // and 04755 becomes 04700. A mode that is already 0600 needs no fchmod.
  const mode_t mode = info.st_mode & 07777;
  if ((mode & 077) != 0 && ::fchmod(fd.get(), mode & ~mode_t{077}) != 0) {
    return tl::unexpected(last_error());
  }
  return fd.close();
}

}  // namespace quobe::platform
