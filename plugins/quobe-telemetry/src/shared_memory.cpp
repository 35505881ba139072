#include "shared_memory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quobe::plugin {

namespace {

// How often to start again when the object found under the name is removed while it is joined.
constexpr int attempts = 8;

int lock(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Whether the name refers to the object open as fd.
bool names_object(const char* name, int fd) {
  struct stat mine {};
  struct stat named {};
  if (::fstat(fd, &mine) != 0) {
    return false;
  }
  const int other = ::shm_open(name, O_RDONLY, 0);
  if (other < 0) {
    return false;
  }
  const bool same = ::fstat(other, &named) == 0 && named.st_dev == mine.st_dev && named.st_ino == mine.st_ino;
  ::close(other);
  return same;
}

// An object of that name, opened read-write and locked shared: a new one, the one another game
// holds, or one left behind. -1 when there is none to be had.
int open_locked(const char* name) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Mode 0644: the tracker runs as another process and opens the block read-only.
    int fd = ::shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0644);
    if (fd < 0 && errno == EEXIST) {
      fd = ::shm_open(name, O_RDWR, 0);
      if (fd < 0 && errno == ENOENT) {
        continue;  // removed between the two opens
      }
    }
    if (fd < 0) {
      return -1;
    }
    // Waits only while the last game of an old object removes it, which takes a moment.
    if (lock(fd, LOCK_SH) != 0) {
      ::close(fd);
      return -1;
    }
    if (names_object(name, fd)) {
      return fd;
    }
    // Its last game removed it before the lock was ours: this game needs the object that is
    // named now, or a new one.
    ::close(fd);
  }
  return -1;
}

}  // namespace

bool SharedMemory::create(const char* name, std::size_t size) {
  if (attached() || name == nullptr || std::strlen(name) >= sizeof(name_) || size == 0) {
    return false;
  }
  const int fd = open_locked(name);
  if (fd < 0) {
    return false;
  }
  void* view = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
    view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (view == MAP_FAILED) {
    // Someone else's object stays; one this game made and nobody else joined goes.
    if (lock(fd, LOCK_EX | LOCK_NB) == 0 && names_object(name, fd)) {
      ::shm_unlink(name);
    }
    ::close(fd);
    return false;
  }
  std::memset(view, 0, size);
  std::strcpy(name_, name);
  size_ = size;
  view_ = view;
  fd_ = fd;
  last_ = false;
  return true;
}

void SharedMemory::mark_initialised(std::size_t at) {
  if (view_ != nullptr && at + sizeof(std::uint32_t) <= size_) {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(view_) + at))
        .store(static_cast<std::uint32_t>(::getpid()), std::memory_order_relaxed);
  }
}

bool SharedMemory::initialised_last(std::size_t at) const {
  if (view_ == nullptr || at + sizeof(std::uint32_t) > size_) {
    return false;
  }
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(view_) + at))
             .load(std::memory_order_relaxed) == static_cast<std::uint32_t>(::getpid());
}

bool SharedMemory::leave() {
  if (!attached()) {
    return false;
  }
  // Let go first, then ask for the block alone: of two games leaving at once, one always gets it.
  lock(fd_, LOCK_UN);
  last_ = lock(fd_, LOCK_EX | LOCK_NB) == 0;
  return last_;
}

void SharedMemory::release(bool unmap) {
  if (!attached()) {
    return;
  }
  // While this handle holds the object alone nobody can join it; a name that refers to another
  // object belongs to a newer block and stays.
  if (last_ && names_object(name_, fd_)) {
    ::shm_unlink(name_);
  }
  if (unmap) {
    ::munmap(view_, size_);
  }
  ::close(fd_);  // drops the lock
  fd_ = -1;
  view_ = nullptr;
  size_ = 0;
  last_ = false;
  name_[0] = '\0';
}

}  // namespace quobe::plugin
