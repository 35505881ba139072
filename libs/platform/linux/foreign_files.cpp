#include "quobe/platform/foreign_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "posix.hpp"
#include "quobe/platform/files.hpp"

namespace quobe::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

tl::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                             std::size_t max_bytes, Links links) {
  auto opened = posix::open_regular(path, O_RDONLY | (links == Links::refuse ? O_NOFOLLOW : 0));
  if (!opened) return tl::unexpected(opened.error());
  posix::Fd fd(*opened);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return tl::unexpected(last_error());
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return tl::unexpected(make_error_code(FileRefusal::too_large));
  }
  // The file may grow while it is read: one byte past the limit is enough to tell.
  const std::size_t want = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  std::string content;
  content.resize(std::min<std::size_t>(want, static_cast<std::size_t>(info.st_size) + 1));
  std::size_t got = 0;
  for (;;) {
    if (got == content.size()) {
      if (content.size() >= want) break;
      content.resize(std::min(want, content.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(last_error());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return tl::unexpected(make_error_code(FileRefusal::too_large));
  content.resize(got);
  return content;
}

tl::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                 std::string_view bytes,
                                                 std::filesystem::perms mode) {
  const std::filesystem::path folder = target.parent_path();
  std::string name = (folder / ("." + target.filename().native() + ".XXXXXX")).native();
  // mkostemp picks a name nobody has and creates the file exclusively, so nothing planted under
  // that name (a link, another writer's file) is ever written through.
  posix::Fd created(::mkostemp(name.data(), O_CLOEXEC));
  if (created.get() < 0) return tl::unexpected(last_error());
  const std::filesystem::path temporary(name);
  const auto fail = [&](std::error_code error) -> tl::expected<void, std::error_code> {
    ::unlink(temporary.c_str());
    return tl::unexpected(error);
  };
  if (auto closed = created.close(); !closed) return fail(closed.error());
  if (auto written = write_file_synced(temporary, bytes, mode); !written) {
    return fail(written.error());
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(last_error());
  // The new content is in place either way; a folder that cannot be flushed fails nothing.
  (void)sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace quobe::platform
