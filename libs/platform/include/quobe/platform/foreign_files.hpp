#pragma once
// Files in folders that the tracker does not own (a game's plug-in folder, Steam's records): they
// are read only when they are regular files and never past a limit, a symbolic link is followed
// only where the caller allows it, and a file is replaced through a new file of its own, so that
// a program that has the old one open or mapped keeps it whole.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "quobe/platform/files.hpp"

namespace quobe::platform {

enum class Links { follow, refuse };

// The whole content of the file at `path`, which must be a regular file of at most `max_bytes`
// bytes. With Links::refuse, a symbolic link at `path` itself is refused (folders on the way may
// still be links). Errors: the system's (no such file, permission denied, ...) or a FileRefusal.
tl::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                             std::size_t max_bytes, Links links);

// Replaces `target` with a file that holds exactly `bytes` and has exactly `mode`. The bytes go to
// a new file with a unique hidden name in the target's folder (".<name>.<random>", so a program
// that loads every "*.so" of the folder never sees it half written), are flushed to the disk, and
// that file is renamed over `target`; a symbolic link at `target` is replaced, never followed. On
// a failure `target` is as it was and the new file is gone.
tl::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                 std::string_view bytes,
                                                 std::filesystem::perms mode);

}  // namespace quobe::platform
