#pragma once
// What the update tests share: the events a listener got, packages made at test time, and minisign
// keys generated at test time with Debian's minisign tool (no key is kept in the source tree).

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quobe/json/json.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/update.hpp"

namespace quobe::tracker::test {

// Every payload the event "update" carried, in order, in the JSON form the pages get.
class EventLog {
 public:
  UpdateListener listener() {
    return [this](const UpdateInfo& info) {
      std::lock_guard lock(mutex_);
      events_.push_back(json::serialize(info, json::Form::compact));
    };
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// The JSON form of a payload, for comparisons with EventLog's entries.
inline std::string json_of(const UpdateInfo& info) { return json::serialize(info, json::Form::compact); }

// The JSON form of a payload of the running version 0.7.1, from its state and fields:
// payload(R"("state":"idle")").
inline std::string payload(std::string_view state_and_fields) {
  return fmt::format(R"({{"current_version":"0.7.1",{}}})", state_and_fields);
}

// The names of what a folder holds, in no particular order.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// One entry of a made-up package.
struct PackageEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo };
  std::string name;
  std::string data{};  // a file's bytes, or where a link points
  Kind kind = Kind::file;
  int mode = 0644;
};

// A tar of the entries, compressed with gzip unless `gzip` is false.
inline std::string make_package(const std::vector<PackageEntry>& entries, bool gzip = true) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  auto write = [](archive*, void* user, const void* buffer, std::size_t length) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
  };
  EXPECT_EQ(archive_write_open(a, &out, nullptr, write, nullptr), ARCHIVE_OK);
  for (const PackageEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case PackageEntry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case PackageEntry::Kind::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case PackageEntry::Kind::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case PackageEntry::Kind::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case PackageEntry::Kind::fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if (e.kind == PackageEntry::Kind::file && !e.data.empty()) {
      archive_write_data(a, e.data.data(), e.data.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A trusted comment as scripts/sign-package writes it: the package was signed for `version`.
inline std::string signed_for(std::string_view version) {
  return fmt::format("timestamp:1767225600\tfile:quobe-{}-linux-x86_64.tar.gz\tversion:{}", version, version);
}

// A minisign key pair made for one test, and signatures made with it by the minisign tool.
class MinisignKeys {
 public:
  MinisignKeys() {
    EXPECT_EQ(run(fmt::format("minisign -G -W -f -p '{}' -s '{}'", public_file().string(),
                              secret_file().string())),
              0);
  }

  // The public key as the configuration holds it: base64 of the whole public-key file.
  std::string pubkey() const { return base64(quobe::test::read_file(public_file())); }

  // The text of the signature file that `minisign -S` writes for `data`; `legacy` signs the data
  // itself ("Ed") instead of its hash ("ED").
  std::string sign(std::string_view data, std::string_view trusted_comment = signed_for("0.8.0"),
                   bool legacy = false) const {
    const auto file = folder_ / "package";
    quobe::test::write_file(file, data);
    EXPECT_EQ(run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}.minisig' -t '{}'", legacy ? "-l" : "",
                              secret_file().string(), file.string(), file.string(), trusted_comment)),
              0);
    return quobe::test::read_file(folder_ / "package.minisig");
  }

  // The key files, without a password, as `minisign -G -W` writes them.
  std::filesystem::path public_file() const { return folder_ / "key.pub"; }
  std::filesystem::path secret_file() const { return folder_ / "key.secret"; }

 private:
  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  quobe::test::TempFolder folder_;
};

}  // namespace quobe::tracker::test
