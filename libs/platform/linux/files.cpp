#include "quobe/platform/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "posix.hpp"

namespace quobe::platform {

namespace {

using posix::Fd;

std::error_code last_error() { return {errno, std::system_category()}; }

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

tl::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  return read_file_start(path, std::string::npos);
}

tl::expected<std::string, std::error_code> read_file_start(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
  auto file = FileReader::open(path);
  if (!file) return tl::unexpected(file.error());
  std::string content;
  char buf[65536];
  while (content.size() < max_bytes) {
    auto n = file->read(buf, std::min(sizeof buf, max_bytes - content.size()));
    if (!n) return tl::unexpected(n.error());
    if (*n == 0) break;
    content.append(buf, *n);
  }
  return content;
}

tl::expected<FileReader, std::error_code> FileReader::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(last_error());
  return FileReader(fd);
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileReader::~FileReader() { Fd closed(fd_); }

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
  if (::stat(path.c_str(), &info) != 0) return tl::unexpected(last_error());
  using namespace std::chrono;
  // A time stamp far in the future (any file may carry one) is held at the clock's end.
  constexpr auto latest = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
  constexpr auto earliest = duration_cast<seconds>(system_clock::duration::min()).count() + 1;
  const auto whole = std::clamp<std::int64_t>(info.st_mtim.tv_sec, earliest, latest);
  return system_clock::time_point{duration_cast<system_clock::duration>(
      seconds{whole} + nanoseconds{info.st_mtim.tv_nsec})};
}

FileResult append_file(const std::filesystem::path& path, std::string_view bytes) {
  // A new file is its owner's alone, whatever the umask lets through.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return tl::unexpected(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  return fd.close();
}

FileResult append_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  bool created = true;
  int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (raw < 0 && errno == EEXIST) {
    created = false;
    raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  Fd fd(raw);
  if (fd.get() < 0) return tl::unexpected(last_error());
  // The umask may have taken the owner's bits; nobody else gets any.
  if (created && ::fchmod(fd.get(), 0600) != 0) return tl::unexpected(last_error());
  if (auto written = write_all(fd.get(), bytes); !written) return written;
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  if (auto closed = fd.close(); !closed) return closed;
  if (!created) return {};
  const std::filesystem::path folder = path.parent_path();
  return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

FileResult write_file_synced(const std::filesystem::path& path, std::string_view bytes,
                             std::optional<std::filesystem::perms> mode) {
  auto file = SyncedFileWriter::create(path, mode);
  if (!file) return tl::unexpected(file.error());
  if (auto written = file->write(bytes); !written) return written;
  return file->finish();
}

tl::expected<SyncedFileWriter, std::error_code> SyncedFileWriter::create(
    const std::filesystem::path& path, std::optional<std::filesystem::perms> mode) {
  const auto create_mode = mode ? static_cast<mode_t>(*mode) : mode_t{0666};
  SyncedFileWriter file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, create_mode));
  if (file.fd_ < 0) return tl::unexpected(last_error());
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
    if (folder_sync_observer) folder_sync_observer(folder);
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(last_error());
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  return fd.close();
}

FileResult check_writable_folder(const std::filesystem::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return tl::unexpected(last_error());
  return {};
}

tl::expected<std::string, std::error_code> owner_name(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return tl::unexpected(last_error());
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int rc = ::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found);
  if (rc == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return std::string(found->pw_name);
  }
  return "user " + std::to_string(info.st_uid);
}

FileResult restrict_to_owner(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(last_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_error());
  const mode_t mode = info.st_mode & 07777;
  if ((mode & 077) != 0 && ::fchmod(fd.get(), mode & ~mode_t{077}) != 0) {
    return tl::unexpected(last_error());
  }
  return fd.close();
}

}  // namespace quobe::platform
