#include "quobe/platform/shm.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.hpp"

namespace quobe::platform {
namespace {

using posix::error_text;
using posix::Fd;

tl::unexpected<ShmFailure> unreadable(std::string_view name, std::string what) {
  return tl::unexpected(ShmFailure{ShmError::unreadable, std::string(name) + ": " + what});
}

}  // namespace

tl::expected<ShmObject, ShmFailure> read_shared_memory(std::string_view name,
                                                       std::span<std::byte> out) {
  const std::string path(name);
  const int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return tl::unexpected(ShmFailure{ShmError::not_found, path + ": " + error_text(error)});
    }
    return unreadable(name, error_text(error));
  }
  const Fd file(fd);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return unreadable(name, error_text(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return unreadable(name, "not a shared-memory object");
  }
  if (info.st_uid != ::geteuid()) {
    return tl::unexpected(ShmFailure{
        ShmError::not_ours, path + ": belongs to user " + std::to_string(info.st_uid)});
  }
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) < out.size()) {
    return unreadable(name, "holds " + std::to_string(info.st_size) + " bytes, " +
                                std::to_string(out.size()) + " are needed");
  }

  // pread rather than a mapping: an object cut short after the size check then gives a short
  // read, where a mapping would give SIGBUS.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(file.get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return unreadable(name, error_text(errno));
    }
    if (n == 0) {
      return unreadable(name, "became shorter while it was read");
    }
    done += static_cast<std::size_t>(n);
  }
  // A new object gets a new inode, and the plug-in sizes every object it takes up (a new one, or
  // one left behind by a game that crashed), which sets its change time; writes into the mapped
  // block do not change it.
  return ShmObject{std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
                   std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec)};
}

}  // namespace quobe::platform
