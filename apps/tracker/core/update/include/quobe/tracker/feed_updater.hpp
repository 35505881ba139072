#pragma once
// The updater facility of the Linux build: the update feed over the project's HTTP client, the
// minisign check against the configured key, and the install into the running program's install
// tree (update_package.hpp).
//
// The update manifest, one JSON object at each feed address:
//
//   {
//     "version": "0.8.0",
//     "notes": "What changed, as the player reads it.",
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://quobe.app/downloads/quobe-0.8.0-linux-x86_64.tar.gz",
//         "signature": "untrusted comment: ...\n<signature>\ntrusted comment: ...\n<global signature>\n"
//       }
//     }
//   }
//
// "version" is a semantic version (semver.hpp). "notes" is a text, null or left out. "platforms"
// holds one entry per built platform, named as `platform_key` names this one; it is read only when
// the version is newer than the running one. "url" is the package's address (https, or http to
// this machine) and "signature" the whole text of the package's minisign signature file as
// `minisign -S` writes it. Other keys, at any level, are ignored.
//
// The addresses are asked in their order; the first that answers with a manifest decides. When
// none does, the check fails with what went wrong at the last one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/update_package.hpp"
#include "quobe/tracker/updater.hpp"

namespace quobe::tracker {

// This build's name among the manifest's platforms.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct FeedSettings {
  std::vector<std::string> endpoints;  // manifest addresses, asked in this order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version;         // the running program's version
  HttpClient client;
  // The tree the running program was installed in (install_root_of its program file), or why it
  // has none; installs fail with that text then.
  tl::expected<std::filesystem::path, std::string> install_root =
      tl::unexpected(std::string("no install folder was set up"));
  // The running program's command-line arguments, without the program itself: the new version
  // starts with the same ones.
  std::vector<std::string> arguments;
  // Ends the process with this exit code, as soon as it can; the shell's.
  std::function<void(int)> exit;
  // A package may never be larger than this, whatever its server announces.
  std::uint64_t max_package_bytes = std::uint64_t{256} << 20;
  PackageLimits unpack_limits{};
};

class FeedUpdater final : public Updater {
 public:
  explicit FeedUpdater(FeedSettings settings) : settings_(std::move(settings)) {}

  asio::awaitable<tl::expected<std::optional<UpdateOffer>, std::string>> check() override;
  asio::awaitable<tl::expected<std::string, std::string>> download(UpdateOffer offer, ChunkCallback on_chunk,
                                                                   DownloadDoneCallback on_done) override;
  // Checks the signature, unpacks the package beside the running version, switches to it, starts
  // <root>/current/bin/quobe with the running program's arguments and calls the exit function with
  // 0. A failure before the new program has started leaves `current` as it was.
  asio::awaitable<tl::expected<void, std::string>> install(UpdateOffer offer, std::string package) override;

 private:
  FeedSettings settings_;
};

// The manifest's offer when its version is newer than `current_version`, nothing when it is not;
// an error when the text is no manifest or names no package for this platform.
tl::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view text,
                                                                    std::string_view current_version);

}  // namespace quobe::tracker
