/*
 * Installs updates into a tree made of a root, a `versions` folder with one folder per version,
 * and a `current` link to the version that starts. `install_version` first checks
 * `current_version`. It then has `unpack_package` fill a hidden incoming folder from a
 * gzip-compressed tar held in memory, checks that the program is there and renames the folder into
 * place. `switch_current` and `roll_back` move `current` by renaming a fresh link over it,
 * `note_did_not_start` and `versions_that_did_not_start` keep a size-bounded list of versions that
 * failed, and `remove_other_versions` prunes the rest. libarchive is loaded once, on first use,
 * and every unpacking shares that loaded table of functions.
 */
#include "quobe/tracker/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/files.hpp"
#include "quobe/platform/shared_library.hpp"
#include "quobe/tracker/semver.hpp"

namespace quobe::tracker {

namespace fs = std::filesystem;

namespace {

// The link in the root whose target, always `versions/<version>` when this code writes it, names
// the version that starts; the program lies at `<root>/current/` plus `program_in_version`.
constexpr std::string_view current_link = "current";
constexpr std::string_view versions_folder = "versions";
// A file in the root with one version per line, each a version that was taken back because it
// didn't start.
constexpr std::string_view did_not_start_file = "did-not-start";
// A package is unpacked under this name first; only a complete and checked one gets its version's.
constexpr std::string_view incoming_prefix = ".incoming-";

// rwxr-xr-x (0755) for folders and for programs, and rw-r--r-- (0644) for data files, set
// explicitly so that the umask doesn't decide them.
constexpr fs::perms folder_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms program_mode = folder_mode;
constexpr fs::perms data_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;

// The functions of libarchive that read a package. The library is opened by the first install,
// not linked: nothing else needs it, and a linked library is loaded before the program's main
// function, on the way to the tray icon.
struct Libarchive {
  // Each field has the exact pointer type of the libarchive function bound to it, so calls through
  // the table are type-checked like direct calls.
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_filter_gzip) support_filter_gzip;
  decltype(&archive_read_support_format_tar) support_format_tar;
  decltype(&archive_read_open_memory) open_memory;
  decltype(&archive_filter_code) filter_code;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_perm) entry_perm;
};

// Opened once, by the first thread that needs it.
const tl::expected<Libarchive, std::string>& archive_library() {
  // A function-local static is initialised once even when threads race to it; a failed load is
  // kept as well, so later calls get the same error back without trying again.
  static const tl::expected<Libarchive, std::string> loaded = []() -> tl::expected<Libarchive, std::string> {
    auto library = platform::SharedLibrary::open(QUOBE_ARCHIVE_SONAME, "the unpacking library");
    if (!library) return tl::unexpected(std::move(library.error()));
    Libarchive l{};
    // Every field is paired with its symbol name; one symbol that can't be bound fails the whole
    // load.
    auto bound = library->bind_all(
        l.read_new, "archive_read_new", l.read_free, "archive_read_free", l.support_filter_gzip,
        "archive_read_support_filter_gzip", l.support_format_tar, "archive_read_support_format_tar", l.open_memory,
        "archive_read_open_memory", l.filter_code, "archive_filter_code", l.next_header, "archive_read_next_header",
        l.read_data, "archive_read_data", l.error_string, "archive_error_string", l.entry_pathname,
        "archive_entry_pathname", l.entry_filetype, "archive_entry_filetype", l.entry_hardlink,
        "archive_entry_hardlink", l.entry_perm, "archive_entry_perm");
    if (!bound) return tl::unexpected(std::move(bound.error()));
    return l;
  }();
  return loaded;
}

// Only made once the library is there.
struct ArchiveDeleter {
  // Reached only through an `Archive` that `unpack_package` made after `archive_library()`
  // succeeded, so the stored value is there when it is dereferenced.
  void operator()(archive* a) const { archive_library()->read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

// An entry's name as an error text may show it: valid UTF-8, and not endless.
std::string shown_name(std::string_view name) {
  constexpr std::size_t max_chars = 120;
  std::string shown = json::to_valid_utf8(name, max_chars);
  // The dots are added only when the text was really cut: a 200-byte ASCII name shows as 120
  // characters plus "...", a 50-byte one as it is; a name that only shrank because bad bytes were
  // replaced is no longer than its full conversion, so it gets none.
  if (shown.size() < name.size() && json::to_valid_utf8(name).size() > shown.size()) shown += "...";
  return shown;
}

std::string archive_error(const Libarchive& lib, archive* a) {
  // libarchive can give a null text when no error was recorded, so a fixed text stands in.
  const char* text = lib.error_string(a);
  return text != nullptr ? text : "the archive is damaged";
}

// The entry's place inside the new folder: relative, without "." parts, and never climbing out.
// An empty result is the folder itself.
tl::expected<fs::path, std::string> entry_path(std::string_view name) {
  // An empty name is refused, not taken as the folder itself, which is what "." or "./" give.
  if (name.empty()) return tl::unexpected(std::string("the package holds an entry without a name"));
  if (name.front() == '/') {
    return tl::unexpected(fmt::format("the package's entry \"{}\" has an absolute path", shown_name(name)));
  }
  fs::path path;
  std::string_view rest = name;
  // The name is split on '/': "a//./b/" becomes "a/b". Any ".." part is refused, even one that
  // would stay inside, such as "a/../b".
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      return tl::unexpected(fmt::format("the package's entry \"{}\" leads out of its folder", shown_name(name)));
    }
    // Built part by part, so the result stays relative and a trailing slash ("bin/") leaves no
    // empty last element.
    path /= fs::path(std::string(part));
  }
  return path;
}

tl::expected<void, std::string> make_folder(const fs::path& folder) {
  std::error_code error;
  // `symlink_status` doesn't follow links, so a link to a folder is not taken for a folder. An
  // existing real folder is accepted as it is, and its mode is left alone.
  if (fs::is_directory(fs::symlink_status(folder, error))) return {};
  // `create_directory` reports false without an error when something already stands at that path,
  // hence the second wording.
  if (!fs::create_directory(folder, error) || error) {
    return tl::unexpected(fmt::format("couldn't create {}: {}", folder.string(),
                                      error ? error.message() : "something else is in its place"));
  }
  fs::permissions(folder, folder_mode, error);
  if (error) return tl::unexpected(fmt::format("couldn't set up {}: {}", folder.string(), error.message()));
  return {};
}

// Creates every folder from `base` down to `folder`, which lies inside it.
tl::expected<void, std::string> make_folders(const fs::path& base, const fs::path& relative) {
  // Each level is made in turn, so a file entry whose folder entries came later in the tar, or not
  // at all, still gets its parents; an empty `relative` makes nothing.
  fs::path at = base;
  for (const fs::path& part : relative) {
    at /= part;
    if (auto made = make_folder(at); !made) return made;
  }
  return {};
}

tl::expected<void, std::string> sync_folders(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> folders{folder};
  // The iterator doesn't enter linked folders, and the `is_symlink` check keeps links out of the
  // list, so only real folders inside the tree are flushed.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  if (error) return tl::unexpected(fmt::format("couldn't go through {}: {}", folder.string(), error.message()));
  // Each folder is flushed, so the names created in it are on disk before `install_version`
  // renames the whole tree into place.
  for (const fs::path& f : folders) {
    if (auto synced = platform::sync_folder(f); !synced) {
      return tl::unexpected(fmt::format("couldn't flush {}: {}", f.string(), synced.error().message()));
    }
  }
  return {};
}

// Errors are dropped: a path that is already gone, or can't be removed, must not stop the caller.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// <root>/versions/<version>/bin/quobe: its root and version.
std::optional<InstallPlace> place_in_versions(const fs::path& program) {
  // For "/opt/q/versions/0.7.1/bin/quobe" this gives root "/opt/q" and version "0.7.1"; the path
  // is read as given, without resolving links.
  const fs::path bin = program.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  if (program.is_absolute() && fs::path(program_in_version) == bin.filename() / program.filename() &&
      versions.filename() == versions_folder && !version.filename().empty()) {
    return InstallPlace{versions.parent_path(), version.filename().string()};
  }
  return std::nullopt;
}

// <root>/current/bin/quobe: its root.
std::optional<fs::path> root_of_current(const fs::path& program) {
  const fs::path bin = program.parent_path();
  const fs::path link = bin.parent_path();
  // Only recognises a path through the `current` link itself, as it was started, not after
  // resolving.
  if (program.is_absolute() && fs::path(program_in_version) == bin.filename() / program.filename() &&
      link.filename() == current_link) {
    return link.parent_path();
  }
  return std::nullopt;
}

// Where a path leads, every link on the way resolved as far as the path exists.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(path, error);
  // `weakly_canonical` resolves the existing prefix of the path; if it fails, the path is only
  // normalised, with its links left as they are.
  return error ? path.lexically_normal() : real;
}

// "versions/0.7.1/", as tab completion writes it, names the folder "0.7.1".
fs::path without_trailing_separator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The tree's versions folder, every link resolved; an error when it lies outside the tree.
tl::expected<fs::path, std::string> versions_in(const fs::path& root) {
  const fs::path versions = root / versions_folder;
  // Comparing the resolved `versions` with the resolved root plus "versions" catches any link
  // there: `versions` -> /tmp/v resolves to /tmp/v, not /real/root/versions, and is refused, as is
  // a link to another folder inside the tree.
  const fs::path real = resolved(versions);
  if (real != resolved(root) / versions_folder) {
    return tl::unexpected(fmt::format("{} leads to {}, outside that folder", versions.string(), real.string()));
  }
  return real;
}

// What went wrong with a tree that Quobe won't update, for the player.
std::string tree_refused(const fs::path& root, std::string_view why) {
  return fmt::format("Quobe can't update its install folder {}: {}; set that right or install the new version by hand",
                     root.string(), why);
}

}  // namespace

// Builds the path only; nothing checks that it exists.
fs::path current_program(const fs::path& root) { return root / current_link / program_in_version; }

// The version always comes from `program`, which must lie in a version folder. `started`, only
// normalised and not resolved, can replace the root: first through a `current` link, otherwise
// through another `versions` tree; if it matches neither, the root stays the one `program` lies
// in.
tl::expected<InstallPlace, std::string> install_place_of(const fs::path& program, const fs::path& started) {
  std::optional<InstallPlace> place = place_in_versions(program);
  if (!place) {
    return tl::unexpected(fmt::format(
        "this copy of Quobe ({}) isn't installed in a folder that it can update; install the new "
        "version by hand",
        program.string()));
  }
  const fs::path launched = started.lexically_normal();
  if (auto root = root_of_current(launched)) {
    place->root = std::move(*root);
  } else if (auto other = place_in_versions(launched)) {
    place->root = std::move(other->root);
  }
  return std::move(*place);
}

tl::expected<fs::path, std::string> install_root_of(const fs::path& program) {
  // Keeps the root and drops the version.
  return install_place_of(program).map([](InstallPlace place) { return std::move(place.root); });
}

tl::expected<void, std::string> check_install_root(const fs::path& root) {
  // Nothing is written through a link that leads out of the tree.
  if (auto versions = versions_in(root); !versions) return tl::unexpected(tree_refused(root, versions.error()));
  // A `current` that exists but isn't a link to a version is refused too, before any folder's
  // writability is checked.
  if (auto current = current_version(root); !current) return tl::unexpected(tree_refused(root, current.error()));
  std::vector<fs::path> folders{root};
  // A missing versions folder is made by the install, in the root.
  std::error_code error;
  // If the status can't be read, `versions` counts as missing and only the root is checked.
  if (fs::exists(fs::symlink_status(root / versions_folder, error))) folders.push_back(root / versions_folder);
  for (const fs::path& folder : folders) {
    if (auto writable = platform::check_writable_folder(folder); !writable) {
      return tl::unexpected(fmt::format("Quobe can't change its install folder {} ({}); install the new version by "
                                        "hand or make the folder writable for your user",
                                        folder.string(), writable.error().message()));
    }
  }
  return {};
}

tl::expected<void, std::string> load_unpacking_library() {
  const auto& lib = archive_library();
  // Returns the kept error of the single load, so this can be called early and repeatedly.
  if (!lib) return tl::unexpected(lib.error());
  return {};
}

tl::expected<void, std::string> unpack_package(std::string_view package, const fs::path& folder,
                                               const PackageLimits& limits) {
  const auto& loaded = archive_library();
  if (!loaded) return tl::unexpected(fmt::format("the package can't be unpacked: {}", loaded.error()));
  const Libarchive& lib = *loaded;
  // The reader is freed through `ArchiveDeleter` on every return below.
  Archive reader(lib.read_new());
  if (!reader) return tl::unexpected(std::string("the unpacker couldn't start"));
  archive* a = reader.get();
  // A tar compressed with gzip, nothing else: no other format's reader is ever exposed to it.
  if (lib.support_filter_gzip(a) != ARCHIVE_OK || lib.support_format_tar(a) != ARCHIVE_OK ||
      lib.open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
  }
  // Filter 0 is the outermost one found when the archive was opened; a plain tar also opens with
  // only these readers enabled, so gzip is checked here.
  if (lib.filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
    return tl::unexpected(std::string("the package can't be unpacked: it isn't compressed with gzip"));
  }
  // The folder is only made once the package has opened, so a package that can't be read leaves
  // nothing behind; an existing folder is reused.
  if (auto made = make_folder(folder); !made) return made;

  // `total` counts the data actually read across all files; `entries` counts every header, folders
  // included.
  std::uint64_t total = 0;
  std::size_t entries = 0;
  std::string contents;
  std::vector<char> block(64 * 1024);
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = lib.next_header(a, &entry);
    // Any result other than `ARCHIVE_OK`, warnings included, stops the unpacking.
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
    // With `max_entries` 1000, the 1001st header fails before its name is even looked at.
    if (++entries > limits.max_entries) {
      return tl::unexpected(fmt::format("the package holds more than {} entries", limits.max_entries));
    }
    const char* raw_name = lib.entry_pathname(entry);
    // A missing name becomes empty and is then refused by `entry_path`.
    const std::string_view name = raw_name != nullptr ? raw_name : "";
    auto relative = entry_path(name);
    if (!relative) return tl::unexpected(relative.error());
    const auto type = lib.entry_filetype(entry);
    // Hard links and symbolic links are both refused, so no entry creates a link that a later
    // entry would then be written through.
    if (lib.entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is a link", shown_name(name)));
    }
    // Devices, pipes, sockets and any other type are refused.
    if (type != AE_IFREG && type != AE_IFDIR) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is neither a file nor a folder", shown_name(name)));
    }
    if (type == AE_IFDIR) {
      if (auto made = make_folders(folder, *relative); !made) return made;
      continue;
    }
    // A file named "." or "./" would map onto the folder itself.
    if (relative->empty()) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is a file without a name", shown_name(name)));
    }
    // The size in the header is only a claim: the bytes are counted as they come.
    contents.clear();
    for (;;) {
      // `read_data` returns 0 at the end of the entry and a negative value on error.
      const la_ssize_t got = lib.read_data(a, block.data(), block.size());
      if (got < 0) return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
      if (got == 0) break;
      const auto length = static_cast<std::uint64_t>(got);
      // Both limits are checked before the block is added, and a file exactly at a limit passes:
      // with `max_file_bytes` 10, a 10-byte file gives 10 > 10, false.
      if (contents.size() + length > limits.max_file_bytes) {
        return tl::unexpected(fmt::format("the package's entry \"{}\" is larger than {} bytes", shown_name(name),
                                          limits.max_file_bytes));
      }
      if (total + length > limits.max_total_bytes) {
        return tl::unexpected(fmt::format("the package unpacks to more than {} bytes", limits.max_total_bytes));
      }
      total += length;
      contents.append(block.data(), static_cast<std::size_t>(got));
    }
    // Parents are made here too, since a file's folder entries may be missing from the tar.
    if (auto made = make_folders(folder, relative->parent_path()); !made) return made;
    const fs::path target = folder / *relative;
    // Any execute bit (owner, group or others) gives 0755, and anything else 0644; every other
    // permission bit in the archive is ignored.
    const bool executable = (lib.entry_perm(entry) & 0111) != 0;
    // The whole file is held in `contents`, at most `max_file_bytes`, and written in one call.
    if (auto written = platform::write_file_synced(target, contents, executable ? program_mode : data_mode);
        !written) {
      return tl::unexpected(fmt::format("couldn't write {}: {}", target.string(), written.error().message()));
    }
  }
  // Success is reported only after every folder in the tree has been flushed.
  return sync_folders(folder);
}

tl::expected<std::optional<std::string>, std::string> current_version(const fs::path& root) {
  const fs::path link = root / current_link;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(link, error);
  // A missing link means no version starts yet: an empty optional, not an error.
  if (!fs::exists(status)) return std::optional<std::string>();
  const std::string not_a_version =
      fmt::format("{} isn't a link to a version in {}", link.string(), (root / versions_folder).string());
  if (!fs::is_symlink(status)) return tl::unexpected(not_a_version);
  const fs::path target = fs::read_symlink(link, error);
  if (error) return tl::unexpected(fmt::format("{} can't be read: {}", link.string(), error.message()));
  auto versions = versions_in(root);
  if (!versions) return tl::unexpected(std::move(versions.error()));
  // A relative target is taken from the root, where the link lies. "versions/0.7.1/" loses its
  // slash and resolves to /opt/q/versions/0.7.1, whose parent equals the resolved `versions`,
  // giving "0.7.1"; a target of "versions/0.7.1/bin" has the parent versions/0.7.1 and is refused.
  const fs::path leads_to = resolved(without_trailing_separator(target.is_absolute() ? target : root / target));
  if (leads_to.parent_path() != *versions || !leads_to.has_filename()) {
    return tl::unexpected(fmt::format("{} leads to {}, not to a version in {}", link.string(), leads_to.string(),
                                      (root / versions_folder).string()));
  }
  return leads_to.filename().string();
}

tl::expected<void, std::string> switch_current(const fs::path& root, std::string_view version) {
  const fs::path link = root / current_link;
  // "current.new" is made and then renamed over `current`; rename replaces the old link in one
  // step on POSIX, so `current` always names either the old version or the new one.
  const fs::path fresh = root / fmt::format("{}.new", current_link);
  remove_quietly(fresh);  // what a switch that was cut off left behind
  std::error_code error;
  // The target is relative, so the link still works when the root is moved or reached by another
  // path; whether the version folder exists is not checked here.
  fs::create_directory_symlink(fs::path(versions_folder) / std::string(version), fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) {
    remove_quietly(fresh);
    return tl::unexpected(fmt::format("couldn't switch {} to version {}: {}", link.string(), version, error.message()));
  }
  // A switch that the disk lost in a crash would only bring the old version back; still, flush it.
  (void)platform::sync_folder(root);
  return {};
}

tl::expected<InstalledVersion, std::string> install_version(const fs::path& root, std::string_view version,
                                                            std::string_view package,
                                                            const PackageLimits& limits) {
  const fs::path versions = root / versions_folder;
  const fs::path folder = versions / std::string(version);
  // A `current` that can't be read as a version link stops the install before anything is written.
  const auto current = current_version(root);
  if (!current) return tl::unexpected(tree_refused(root, current.error()));
  const std::optional<std::string> previous = *current;
  // The version that `current` names is never unpacked over.
  if (previous == version) {
    return tl::unexpected(fmt::format("version {} is already the one that starts; restart Quobe to use it", version));
  }
  if (auto made = make_folder(versions); !made) return tl::unexpected(made.error());

  // The incoming folder lies inside `versions`, so the final rename stays on one file system.
  const fs::path incoming = versions / fmt::format("{}{}", incoming_prefix, version);
  remove_quietly(incoming);  // what an install that was cut off left behind
  // From here on, each failure removes the partly filled incoming folder.
  auto fail = [&incoming](std::string why) -> tl::expected<InstalledVersion, std::string> {
    remove_quietly(incoming);
    return tl::unexpected(std::move(why));
  };
  if (auto unpacked = unpack_package(package, incoming, limits); !unpacked) return fail(unpacked.error());
  std::error_code error;
  // `symlink_status` keeps a link from passing as the program; the owner execute bit is only there
  // when the archive gave the entry an execute bit.
  const auto program = fs::symlink_status(incoming / program_in_version, error);
  if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail(fmt::format("the package holds no program {}", program_in_version));
  }

  // Not the version that starts now (tested above): an earlier try may have left it.
  remove_quietly(folder);
  // Renaming onto a non-empty folder fails, which is why any earlier copy is removed just before.
  fs::rename(incoming, folder, error);
  if (error) return fail(fmt::format("couldn't put version {} in place: {}", version, error.message()));
  (void)platform::sync_folder(versions);
  // `previous` is what `current` named before, or nothing; `roll_back` returns to it by default.
  return InstalledVersion{folder, previous};
}

tl::expected<void, std::string> roll_back(const fs::path& root, const InstalledVersion& installed,
                                          std::optional<std::string> back_to) {
  // Without an explicit target, `current` goes back to what it named before the install.
  if (!back_to) back_to = installed.previous;
  std::string why;
  if (back_to) {
    if (auto switched = switch_current(root, *back_to); !switched) why = std::move(switched.error());
  } else {
    std::error_code error;
    // No earlier version: `current` is removed; a link that is already gone is not an error.
    fs::remove(root / current_link, error);
    if (error) why = fmt::format("couldn't remove {}: {}", (root / current_link).string(), error.message());
  }
  // A link that still points at the new version must keep what it points at. A switch that failed
  // while `current` was still elsewhere left nothing wrong.
  if (current_version(root).value_or(std::nullopt) == installed.folder.filename().string()) {
    if (why.empty()) why = fmt::format("{} was switched to it meanwhile", (root / current_link).string());
    return tl::unexpected(std::move(why));
  }
  // The new version's folder is removed only once `current` no longer leads to it.
  remove_quietly(installed.folder);
  return {};
}

std::vector<std::string> versions_that_did_not_start(const fs::path& root) {
  std::vector<std::string> versions;
  // A byte more than is used: a file of exactly the limit is whole, whether or not its last line ends.
  const auto text = platform::read_file_start(root / did_not_start_file, did_not_start_max_bytes + 1);
  // A missing or unreadable file gives an empty list.
  if (!text) return versions;
  std::string_view rest = *text;
  // Cut off at the limit: the part of a line that fits there names no version.
  if (rest.size() > did_not_start_max_bytes) {
    rest = rest.substr(0, did_not_start_max_bytes);
    // With a limit of 10 and the file "0.7.1\n0.8.0\n", 11 bytes "0.7.1\n0.8.0" are read, cut to
    // "0.7.1\n0.8." and then to "0.7.1\n". With no line break in the first 10 bytes,
    // `find_last_of` gives npos, plus 1 is 0, and nothing is kept.
    rest = rest.substr(0, rest.find_last_of("\r\n") + 1);
  }
  while (!rest.empty()) {
    // Both '\r' and '\n' end a line; "\r\n" leaves an empty line between them, which is skipped.
    const std::size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty()) versions.emplace_back(line);
  }
  return versions;
}

tl::expected<void, std::string> note_did_not_start(const fs::path& root, std::string_view version) {
  std::vector<std::string> versions = versions_that_did_not_start(root);
  // A version already listed leaves the file untouched.
  if (std::find(versions.begin(), versions.end(), version) != versions.end()) return {};
  versions.emplace_back(version);
  std::size_t size = 0;
  // Each line costs its length plus its '\n'.
  for (const std::string& v : versions) size += v.size() + 1;
  // The oldest entries are dropped from the front until the text fits: with a limit of 20, four
  // 6-byte lines make 24 and the first goes, leaving 18. A new version that alone exceeds the
  // limit leaves an empty text.
  auto kept = versions.begin();
  while (size > did_not_start_max_bytes && kept != versions.end()) size -= (kept++)->size() + 1;
  std::string text;
  for (auto v = kept; v != versions.end(); ++v) text += *v + "\n";
  // Whole or not at all: written beside, then renamed over.
  const fs::path file = root / did_not_start_file;
  const fs::path fresh = root / fmt::format("{}.new", did_not_start_file);
  std::error_code error;
  // Writing beside the file and renaming it over means readers see either the old list or the new
  // one.
  if (auto written = platform::write_file_synced(fresh, text, data_mode); !written) {
    error = written.error();
  } else {
    fs::rename(fresh, file, error);
  }
  if (error) {
    remove_quietly(fresh);
    return tl::unexpected(fmt::format("couldn't write {}: {}", file.string(), error.message()));
  }
  (void)platform::sync_folder(root);
  return {};
}

void remove_other_versions(const fs::path& root, std::span<const std::string> keep) {
  std::error_code error;
  std::vector<fs::path> doomed;
  // An iteration error ends the collection early; whatever was collected up to then is still
  // removed.
  for (fs::directory_iterator it(root / versions_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Names in `keep` are matched exactly against folder names.
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    // Only what this updater puts there: a folder named by a version, or a cut-off unpacking.
    if (name.starts_with(incoming_prefix) || parse_semver(name)) doomed.push_back(it->path());
  }
  // Removal comes after the iteration, so the folder isn't changed under the iterator; removal
  // errors are ignored.
  for (const fs::path& path : doomed) remove_quietly(path);
}

}  // namespace quobe::tracker
