#pragma once
// The Linux update package and the install tree it goes into.
//
// The package is a gzip-compressed tar of the install tree that `cmake --install` makes (CPack's
// TGZ package, `make package`): bin/quobe and whatever else the install rules put beside it, with
// no folder around it (a leading "./" is fine). Only regular files and folders may be in it.
//
// The install tree keeps each version in a folder of its own and points at the one in use:
//
//   <root>/versions/<version>/bin/quobe   each installed version, named by its version text
//   <root>/current -> versions/<version>  a relative symbolic link: the version that starts
//
// An update unpacks beside the running version and starts the new version by its own path;
// `current` stays where it was until the new version has shown that it runs, and is then switched
// by renaming a new link over it (one atomic step: a start finds either the old version or the new
// one, never a half). The version it replaced stays for one roll-back (pointing `current` back at
// it), and so does the version that runs; older versions go. Whatever step fails, and whichever
// copy is killed on the way, `current` points at a complete version that has run here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::tracker {

// The program inside a version's folder.
inline constexpr std::string_view program_in_version = "bin/quobe";

// What a package may unpack to: a hostile or broken one cannot fill the disk or the memory.
struct PackageLimits {
  std::uint64_t max_file_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_total_bytes = std::uint64_t{1} << 30;
  std::size_t max_entries = 20000;
};

// The program that starts: <root>/current/bin/quobe.
std::filesystem::path current_program(const std::filesystem::path& root);

// Where a program installed in a tree that can be updated lies.
struct InstallPlace {
  std::filesystem::path root;
  std::string version;  // the name of the folder under versions/ that holds it
  friend bool operator==(const InstallPlace&, const InstallPlace&) = default;
};

// The place of a program at <root>/versions/<version>/bin/quobe (its file, every link resolved);
// an error for a program that lies elsewhere (it was not installed in a tree that can be updated).
// `started` is the path it was started by, when that is known: a launch of <tree>/current/bin/quobe
// or <tree>/versions/<any>/bin/quobe names the tree the player uses, which is then the root, also
// when its links lead elsewhere (check_install_root refuses those).
tl::expected<InstallPlace, std::string> install_place_of(const std::filesystem::path& program,
                                                         const std::filesystem::path& started = {});
// Its root alone.
tl::expected<std::filesystem::path, std::string> install_root_of(const std::filesystem::path& program);

// Whether this process can install a version into the tree at `root`: its versions folder and its
// link `current` (where there are) lead to nowhere outside it, and it may change the root (where
// `current` is switched) and its versions folder. The error says why not, for the player.
tl::expected<void, std::string> check_install_root(const std::filesystem::path& root);

// Unpacks `package` into `folder`, which must not exist yet; it is created readable by everyone and
// writable by its owner. Each entry is checked before a byte of it is written: a path that is
// absolute or climbs out with "..", a link, a device or any other kind of entry but a regular file
// or a folder, and anything past the limits fail the whole package. Files get mode 755 when the
// package marks them executable, else 644; folders 755. Every file is flushed to the disk. On a
// failure what was unpacked stays for the caller to remove. Without the unpacking library
// (libarchive, opened by the first unpacking: the program does not link it) it fails with the
// reason and touches nothing.
tl::expected<void, std::string> unpack_package(std::string_view package,
                                               const std::filesystem::path& folder,
                                               const PackageLimits& limits = {});

// Opens the unpacking library as the first unpacking would (once for the whole run): an error when
// it cannot be had or lacks a function the unpacking uses.
tl::expected<void, std::string> load_unpacking_library();

// The version `current` points at (the name of its folder under versions/), however the link is
// written (relative, absolute, with a trailing "/"), or nothing when there is no such link. An
// error, naming both, when it leads anywhere but to a folder in the tree's versions/.
tl::expected<std::optional<std::string>, std::string> current_version(const std::filesystem::path& root);

// Points `current` at versions/<version> in one atomic rename.
tl::expected<void, std::string> switch_current(const std::filesystem::path& root, std::string_view version);

// What install_version did.
struct InstalledVersion {
  std::filesystem::path folder;           // versions/<version>
  std::optional<std::string> previous;    // the version `current` pointed at when it was installed
};

// Unpacks the package into a fresh folder under versions/, checks that it holds the program and
// moves it into place as versions/<version>. `current` is not touched: the new version switches it
// once it runs (switch_current). `version` must be a valid folder name (a checked version text is),
// and not the one `current` leads to. On a failure the versions in the tree are as they were, and
// nothing of the new one stays; a `current` that leads out of the tree fails it before anything is
// written.
tl::expected<InstalledVersion, std::string> install_version(const std::filesystem::path& root,
                                                            std::string_view version,
                                                            std::string_view package,
                                                            const PackageLimits& limits = {});

// Takes back a version that install_version installed, whether or not `current` was switched to it
// since: `current` points at `back_to` (by default the previous version), or is removed when there
// is none, and then the new version's folder goes. When `current` cannot be moved off the new
// version, the new version stays as it is and the error says why `current` still leads to it.
tl::expected<void, std::string> roll_back(const std::filesystem::path& root, const InstalledVersion& installed,
                                          std::optional<std::string> back_to = std::nullopt);

// The versions that were installed into the tree and didn't start there, which updates pass over:
// kept in <root>/did-not-start, one a line (ended by LF or CR LF, as an editor may have saved it).
// Nothing when there are none, or the file can't be read. Only its first did_not_start_max_bytes are
// used, each check: a file that something else made large costs no more than that, and in a file
// larger than that a line cut off there is no version.
inline constexpr std::size_t did_not_start_max_bytes = 64 * 1024;
std::vector<std::string> versions_that_did_not_start(const std::filesystem::path& root);
// Adds one to them. The oldest go when the list would no longer fit in did_not_start_max_bytes.
tl::expected<void, std::string> note_did_not_start(const std::filesystem::path& root, std::string_view version);

// Removes the versions under versions/ but those named in `keep`, and what failed installs left
// behind. Failures are ignored: an old folder left over costs only disk space.
void remove_other_versions(const std::filesystem::path& root, std::span<const std::string> keep);

}  // namespace quobe::tracker
