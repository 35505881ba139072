#pragma once
// The files a process has mapped, its loaded libraries among them, as /proc/<pid>/maps names
// them. The /proc root comes from the caller, so tests can build a fake one.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::platform {

// The path of every mapping of process `pid` that the kernel shows with an absolute path, in the
// order of its maps (a library mapped in several parts comes several times); a file that was
// deleted or replaced while mapped comes without the kernel's deleted mark. An error when the maps
// cannot be read (the process ended, or belongs to someone else).
tl::expected<std::vector<std::string>, std::string> mapped_files(
    int pid, const std::filesystem::path& proc_root);

// A path as the kernel shows it in /proc for a file deleted while in use, without the
// " (deleted)" mark it then carries.
std::string_view without_deleted_mark(std::string_view path);

}  // namespace quobe::platform
