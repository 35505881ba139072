#include "shared_memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quobe::plugin {

bool SharedMemory::create(const char* name, std::size_t size) {
  close();
  if (name == nullptr || std::strlen(name) >= sizeof(name_) || size == 0) {
    return false;
  }
  // Mode 0644: the tracker runs as another process and opens the block read-only.
  bool created = true;
  int fd = ::shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0644);
  if (fd < 0 && errno == EEXIST) {
    // Left behind by a game that did not shut down: take it over, as it is about to be zeroed.
    created = false;
    fd = ::shm_open(name, O_RDWR, 0);
  }
  if (fd < 0) {
    return false;
  }
  void* view = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0) {
    view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  ::close(fd);
  if (view == MAP_FAILED) {
    if (created) {
      ::shm_unlink(name);
    }
    return false;
  }
  std::memset(view, 0, size);
  std::strcpy(name_, name);
  size_ = size;
  view_ = view;
  return true;
}

void SharedMemory::close() {
  if (view_ == nullptr) {
    return;
  }
  ::munmap(view_, size_);
  ::shm_unlink(name_);
  view_ = nullptr;
  size_ = 0;
  name_[0] = '\0';
}

}  // namespace quobe::plugin
