#pragma once
// A lock that one process holds on a file for as long as it needs, so that a second process (or a
// second part of the same one) can tell that the first is still at work: the lock goes with the
// holder, also when it is killed, and is never left behind.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

struct FileLockFailure {
  bool held_elsewhere = false;  // someone holds the lock; otherwise the file itself failed
  std::string detail;           // the system's text, for the second case
};

// Holds the lock from lock_file until it is destroyed.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend tl::expected<FileLock, FileLockFailure> lock_file(const std::filesystem::path& path);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock on `path` without waiting, creating the file (readable by its owner only) when it
// is missing. Fails at once when the lock is held, by another process or by another FileLock of
// this one. The file stays when the lock is let go; only the lock comes and goes.
tl::expected<FileLock, FileLockFailure> lock_file(const std::filesystem::path& path);

}  // namespace quobe::platform
