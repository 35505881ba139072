#pragma once
// Looking at the games from outside: which processes run a game's executable, and whether a
// process has loaded a given module (the multiplayer mod's library). Everything is read from a
// /proc tree whose root the caller passes, so tests can build a fake one.

#include <tl/expected.hpp>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quobe::platform {

inline constexpr std::string_view default_proc_root = "/proc";

// A game's executable, native or run through a compatibility layer.
inline constexpr std::array<std::string_view, 2> ets2_executables{"eurotrucks2", "eurotrucks2.exe"};
inline constexpr std::array<std::string_view, 2> ats_executables{"amtrucks", "amtrucks.exe"};
// The multiplayer mod's module inside a game process, in its Windows and its native form.
inline constexpr std::array<std::string_view, 2> ets2_multiplayer_modules{"core_ets2mp.dll",
                                                                          "core_ets2mp.so"};
inline constexpr std::array<std::string_view, 2> ats_multiplayer_modules{"core_atsmp.dll",
                                                                         "core_atsmp.so"};

// A file or process name as the system reports it matches an expected name when both have the
// same length and every byte is equal, the ASCII letters A to Z taken as equal to a to z (nothing
// else is folded).
bool name_matches(std::string_view system_name, std::string_view expected);

// The ids, in ascending order, of the running processes whose name (/proc/<pid>/comm) or
// executable file name (the last part of /proc/<pid>/exe) matches one of `names`. Processes that
// end while they are looked at are skipped. An error when the process list cannot be read.
tl::expected<std::vector<int>, std::string> find_game_processes(
    std::span<const std::string_view> names,
    const std::filesystem::path& proc_root = default_proc_root);

// Whether process `pid` runs one of `names`, as find_game_processes would find it; false when it
// has ended.
bool process_runs(int pid, std::span<const std::string_view> names,
                  const std::filesystem::path& proc_root = default_proc_root);

// Whether a module whose file name (the last part of a path in /proc/<pid>/maps) matches one of
// `names` is mapped into process `pid`. An error when the process cannot be checked (its maps
// cannot be read: it ended, or belongs to someone else).
tl::expected<bool, std::string> process_has_module(
    int pid, std::span<const std::string_view> names,
    const std::filesystem::path& proc_root = default_proc_root);

}  // namespace quobe::platform
