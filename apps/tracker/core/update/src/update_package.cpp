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

constexpr std::string_view current_link = "current";
constexpr std::string_view versions_folder = "versions";
// A package is unpacked under this name first; only a complete and checked one gets its version's.
constexpr std::string_view incoming_prefix = ".incoming-";

constexpr fs::perms folder_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms program_mode = folder_mode;
constexpr fs::perms data_mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read;

// The functions of libarchive that read a package. The library is opened by the first install,
// not linked: nothing else needs it, and a linked library is loaded before the program's main
// function, on the way to the tray icon.
struct Libarchive {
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
  static const tl::expected<Libarchive, std::string> loaded = []() -> tl::expected<Libarchive, std::string> {
    auto library = platform::SharedLibrary::open(QUOBE_ARCHIVE_SONAME, "the unpacking library");
    if (!library) return tl::unexpected(std::move(library.error()));
    Libarchive l{};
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
  void operator()(archive* a) const { archive_library()->read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

// An entry's name as an error text may show it: valid UTF-8, and not endless.
std::string shown_name(std::string_view name) {
  constexpr std::size_t max_chars = 120;
  std::string shown = json::to_valid_utf8(name, max_chars);
  if (shown.size() < name.size() && json::to_valid_utf8(name).size() > shown.size()) shown += "...";
  return shown;
}

std::string archive_error(const Libarchive& lib, archive* a) {
  const char* text = lib.error_string(a);
  return text != nullptr ? text : "the archive is damaged";
}

// The entry's place inside the new folder: relative, without "." parts, and never climbing out.
// An empty result is the folder itself.
tl::expected<fs::path, std::string> entry_path(std::string_view name) {
  if (name.empty()) return tl::unexpected(std::string("the package holds an entry without a name"));
  if (name.front() == '/') {
    return tl::unexpected(fmt::format("the package's entry \"{}\" has an absolute path", shown_name(name)));
  }
  fs::path path;
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      return tl::unexpected(fmt::format("the package's entry \"{}\" leads out of its folder", shown_name(name)));
    }
    path /= fs::path(std::string(part));
  }
  return path;
}

tl::expected<void, std::string> make_folder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(folder, error))) return {};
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
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  if (error) return tl::unexpected(fmt::format("couldn't go through {}: {}", folder.string(), error.message()));
  for (const fs::path& f : folders) {
    if (auto synced = platform::sync_folder(f); !synced) {
      return tl::unexpected(fmt::format("couldn't flush {}: {}", f.string(), synced.error().message()));
    }
  }
  return {};
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

fs::path current_program(const fs::path& root) { return root / current_link / program_in_version; }

tl::expected<InstallPlace, std::string> install_place_of(const fs::path& program) {
  const fs::path bin = program.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  if (program.is_absolute() && fs::path(program_in_version) == bin.filename() / program.filename() &&
      versions.filename() == versions_folder && !version.filename().empty()) {
    return InstallPlace{versions.parent_path(), version.filename().string()};
  }
  return tl::unexpected(fmt::format(
      "this copy of Quobe ({}) isn't installed in a folder that it can update; install the new "
      "version by hand",
      program.string()));
}

tl::expected<fs::path, std::string> install_root_of(const fs::path& program) {
  return install_place_of(program).map([](InstallPlace place) { return std::move(place.root); });
}

tl::expected<void, std::string> check_install_root(const fs::path& root) {
  std::vector<fs::path> folders{root};
  // A missing versions folder is made by the install, in the root.
  std::error_code error;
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
  if (!lib) return tl::unexpected(lib.error());
  return {};
}

tl::expected<void, std::string> unpack_package(std::string_view package, const fs::path& folder,
                                               const PackageLimits& limits) {
  const auto& loaded = archive_library();
  if (!loaded) return tl::unexpected(fmt::format("the package can't be unpacked: {}", loaded.error()));
  const Libarchive& lib = *loaded;
  Archive reader(lib.read_new());
  if (!reader) return tl::unexpected(std::string("the unpacker couldn't start"));
  archive* a = reader.get();
  // A tar compressed with gzip, nothing else: no other format's reader is ever exposed to it.
  if (lib.support_filter_gzip(a) != ARCHIVE_OK || lib.support_format_tar(a) != ARCHIVE_OK ||
      lib.open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
  }
  if (lib.filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
    return tl::unexpected(std::string("the package can't be unpacked: it isn't compressed with gzip"));
  }
  if (auto made = make_folder(folder); !made) return made;

  std::uint64_t total = 0;
  std::size_t entries = 0;
  std::string contents;
  std::vector<char> block(64 * 1024);
  for (;;) {
    archive_entry* entry = nullptr;
    const int rc = lib.next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
    if (++entries > limits.max_entries) {
      return tl::unexpected(fmt::format("the package holds more than {} entries", limits.max_entries));
    }
    const char* raw_name = lib.entry_pathname(entry);
    const std::string_view name = raw_name != nullptr ? raw_name : "";
    auto relative = entry_path(name);
    if (!relative) return tl::unexpected(relative.error());
    const auto type = lib.entry_filetype(entry);
    if (lib.entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is a link", shown_name(name)));
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is neither a file nor a folder", shown_name(name)));
    }
    if (type == AE_IFDIR) {
      if (auto made = make_folders(folder, *relative); !made) return made;
      continue;
    }
    if (relative->empty()) {
      return tl::unexpected(fmt::format("the package's entry \"{}\" is a file without a name", shown_name(name)));
    }
    // The size in the header is only a claim: the bytes are counted as they come.
    contents.clear();
    for (;;) {
      const la_ssize_t got = lib.read_data(a, block.data(), block.size());
      if (got < 0) return tl::unexpected(fmt::format("the package can't be unpacked: {}", archive_error(lib, a)));
      if (got == 0) break;
      const auto length = static_cast<std::uint64_t>(got);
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
    if (auto made = make_folders(folder, relative->parent_path()); !made) return made;
    const fs::path target = folder / *relative;
    const bool executable = (lib.entry_perm(entry) & 0111) != 0;
    if (auto written = platform::write_file_synced(target, contents, executable ? program_mode : data_mode);
        !written) {
      return tl::unexpected(fmt::format("couldn't write {}: {}", target.string(), written.error().message()));
    }
  }
  return sync_folders(folder);
}

std::optional<std::string> current_version(const fs::path& root) {
  std::error_code error;
  const fs::path target = fs::read_symlink(root / current_link, error);
  if (error || target.filename().empty()) return std::nullopt;
  return target.filename().string();
}

tl::expected<void, std::string> switch_current(const fs::path& root, std::string_view version) {
  const fs::path link = root / current_link;
  const fs::path fresh = root / fmt::format("{}.new", current_link);
  remove_quietly(fresh);  // what a switch that was cut off left behind
  std::error_code error;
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
  const std::optional<std::string> previous = current_version(root);
  if (previous == version) {
    return tl::unexpected(fmt::format("version {} is already the one that starts; restart Quobe to use it", version));
  }
  if (auto made = make_folder(versions); !made) return tl::unexpected(made.error());

  const fs::path incoming = versions / fmt::format("{}{}", incoming_prefix, version);
  remove_quietly(incoming);  // what an install that was cut off left behind
  auto fail = [&incoming](std::string why) -> tl::expected<InstalledVersion, std::string> {
    remove_quietly(incoming);
    return tl::unexpected(std::move(why));
  };
  if (auto unpacked = unpack_package(package, incoming, limits); !unpacked) return fail(unpacked.error());
  std::error_code error;
  const auto program = fs::symlink_status(incoming / program_in_version, error);
  if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none) {
    return fail(fmt::format("the package holds no program {}", program_in_version));
  }

  // Not the version that starts now (tested above): an earlier try may have left it.
  remove_quietly(folder);
  fs::rename(incoming, folder, error);
  if (error) return fail(fmt::format("couldn't put version {} in place: {}", version, error.message()));
  (void)platform::sync_folder(versions);

  InstalledVersion installed{folder, previous};
  if (auto switched = switch_current(root, version); !switched) {
    remove_quietly(folder);
    return tl::unexpected(switched.error());
  }
  return installed;
}

void roll_back(const fs::path& root, const InstalledVersion& installed) {
  if (installed.previous) {
    (void)switch_current(root, *installed.previous);
  } else {
    std::error_code ignored;
    fs::remove(root / current_link, ignored);
  }
  // A link that still points at the new version must keep what it points at.
  if (current_version(root) == installed.folder.filename().string()) return;
  remove_quietly(installed.folder);
}

void remove_other_versions(const fs::path& root, std::span<const std::string> keep) {
  std::error_code error;
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(root / versions_folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    // Only what this updater puts there: a folder named by a version, or a cut-off unpacking.
    if (name.starts_with(incoming_prefix) || parse_semver(name)) doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) remove_quietly(path);
}

}  // namespace quobe::tracker
