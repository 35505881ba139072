/*
 * Finds the folder for per-user data from XDG_DATA_HOME or HOME, read through a lookup function
 * that the caller supplies, and creates folders that only the running user may use. A variable
 * that is empty or holds a relative path counts as unset. create_private_folder makes missing
 * parents, then the folder itself with mode 0700. For a folder that already exists, it checks the
 * owner and resets the mode.
 */
#include "quobe/platform/folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.hpp"

namespace quobe::platform {
namespace {

std::optional<std::string> home_from_user_database() {
  // sysconf returns -1 when there is no fixed limit, and 16384 bytes are used then. A buffer that
  // is still too small makes getpwuid_r fail, and the result is nullopt.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

using posix::error_text;

}  // namespace

std::optional<std::filesystem::path> env_folder(const EnvLookup& env, std::string_view name) {
  // With XDG_DATA_HOME set to "data", the path is relative, so the result is nullopt and the
  // caller moves on to HOME.
  auto value = env(name);
  if (!value || value->empty()) {
    return std::nullopt;
  }
  std::filesystem::path path(*value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

EnvLookup process_environment() {
  // getenv runs on each call, so later changes to the environment are seen. Only HOME falls back
  // to the user database.
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) {
      return std::string(value);
    }
    if (name == "HOME") {
      return home_from_user_database();
    }
    return std::nullopt;
  };
}

tl::expected<std::filesystem::path, std::string> user_data_home(const EnvLookup& env) {
  // With XDG_DATA_HOME unset and HOME=/home/p, the result is /home/p/.local/share.
  if (auto data_home = env_folder(env, "XDG_DATA_HOME")) {
    return *data_home;
  }
  if (auto home = env_folder(env, "HOME")) {
    return *home / ".local" / "share";
  }
  return tl::unexpected(
      std::string("The home folder is unknown: neither XDG_DATA_HOME nor HOME names one."));
}

tl::expected<std::filesystem::path, std::string> app_data_folder(const EnvLookup& env,
                                                                 std::string_view identifier) {
  // The base folder's error text passes through unchanged.
  return user_data_home(env).map(
      [&](const std::filesystem::path& base) { return base / identifier; });
}

tl::expected<std::filesystem::path, std::string> game_user_folders(const EnvLookup& env) {
  return user_data_home(env);
}

tl::expected<void, std::string> create_private_folder(const std::filesystem::path& given) {
  // "a/./b/" becomes "a/b/", whose filename is empty; the next step strips the trailing separator
  // so that stat and mkdir act on b.
  std::filesystem::path folder = given.lexically_normal();
  if (!folder.empty() && folder.filename().empty()) {
    folder = folder.parent_path();  // "a/b/" names the folder b
  }
  auto failure = [&](const std::string& why) {
    return tl::unexpected("Couldn't create the folder " + given.string() + ": " + why);
  };

  // Other users must not read the login and the jobs in it, nor put files of their own into it.
  const auto make_private = [&]() -> tl::expected<void, std::string> {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return failure(error_text(errno));
    // One that another user made could hold links and files of theirs, placed for this program
    // to write through; and they could change what it keeps there at any time.
    if (info.st_uid != ::geteuid()) {
      const std::string me = posix::user_name(::geteuid());
      return tl::unexpected("The folder " + given.string() + " belongs to another user (" +
                            posix::user_name(info.st_uid) + "), not to " + me +
                            ", who runs this program, so nothing is kept in it. Remove it, or make " +
                            me + " its owner (chown), and start again.");
    }
    // The whole 07777 is compared, so a setgid or sticky bit also leads to a chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
      return failure(error_text(errno));
    }
    return {};
  };

  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (std::filesystem::is_directory(status)) {
    return make_private();
  }
  if (std::filesystem::exists(status)) {
    return failure("something other than a folder is in its place");
  }
  if (folder.has_parent_path()) {
    // Parents get the default mode left by the umask; only the last folder is made private.
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) {
      return failure(error.message());
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int mkdir_error = errno;
    // The folder that appeared in the meantime still goes through the owner check and the mode
    // reset.
    if (mkdir_error == EEXIST && std::filesystem::is_directory(folder, error)) {
      return make_private();  // created meanwhile by another start of the tracker
    }
    return failure(error_text(mkdir_error));
  }
  // The umask may have taken away bits the owner needs; the mode is exactly 0700.
  if (::chmod(folder.c_str(), 0700) != 0) {
    return failure(error_text(errno));
  }
  return {};
}

}  // namespace quobe::platform
