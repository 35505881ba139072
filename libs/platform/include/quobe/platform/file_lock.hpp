#pragma once
// A lock that one process holds on a folder for as long as it needs, so that a second process (or a
// second part of the same one) can tell that the first is still at work: the lock goes with the
// holder, also when it is killed, and is never left behind.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

struct FileLockFailure {
  bool held_elsewhere = false;  // someone holds the lock; otherwise the folder itself failed
  std::string detail;           // the system's text, for the second case
};

// Holds the lock from lock_folder until it is destroyed.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend tl::expected<FileLock, FileLockFailure> lock_folder(const std::filesystem::path& folder);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock on a folder without waiting. Fails at once when the lock is held, by another
// process or by another FileLock of this one. The lock is on the folder itself, which cannot be
// taken away while it is held (a lock file inside could be deleted, and a second holder would
// then lock a new file of the same name). The folder must exist; nothing is created.
tl::expected<FileLock, FileLockFailure> lock_folder(const std::filesystem::path& folder);

}  // namespace quobe::platform
