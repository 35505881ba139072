/*
 * Reads a file into one string through the raw POSIX calls, in chunks until a read returns 0, so
 * files that report a size of 0 still come back whole. A failure to open or read becomes the path
 * followed by the error's text.
 */
#include "proc_files.hpp"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quobe::platform::detail {

tl::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  // O_CLOEXEC keeps this descriptor out of any program started by exec while the file is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return tl::unexpected(path.string() + ": " +
                          std::error_code(errno, std::generic_category()).message());
  }
  std::string content;
  std::array<char, 16384> chunk{};
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      // errno is saved first because close may change it.
      const int error = errno;
      ::close(fd);
      return tl::unexpected(path.string() + ": " +
                            std::error_code(error, std::generic_category()).message());
    }
    if (n == 0) {
      break;
    }
    content.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace quobe::platform::detail
