#pragma once
// The updater facility of the Linux build: the update feed over the project's HTTP client, the
// minisign check against the configured key, and the install into the running program's install
// tree (update_package.hpp).
//
// Each feed address serves one JSON manifest: the newest version, its notes and, per platform
// (`platform_key`), the package's address and its minisign signature, whose trusted comment names
// the version it was signed for; a package is installed only as that version. Its keys and rules
// are in docs/architecture.md (the update feed).
//
// The addresses are asked in their order; the first that answers with a manifest decides. When
// none does, the check fails with what went wrong at the last one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quobe/platform/clock.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/update_package.hpp"
#include "quobe/tracker/updater.hpp"
#include "quobe/tracker/version_switch.hpp"

namespace quobe::tracker {

// This build's name among the manifest's platforms.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct FeedSettings {
  std::vector<std::string> endpoints;  // manifest addresses, asked in this order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string current_version;         // the running program's version
  HttpClient client;
  // Where the running program was installed (install_place_of its program file), or why it has
  // no such place; installs fail with that text then, before anything is downloaded.
  tl::expected<InstallPlace, std::string> install =
      tl::unexpected(std::string("no install folder was set up"));
  // The running program's command-line arguments, without the program itself: the new version
  // starts with the same ones.
  std::vector<std::string> arguments;
  // Takes the new version's start over once its program runs: the shell stops this copy's work,
  // lets go of the data folder and the single-instance lock, and then watches it (PendingSwitch).
  // Without it, installs are refused before the download.
  std::function<void(std::shared_ptr<PendingSwitch>)> hand_over;
  // The tracker's log: what happened to a new version that didn't start.
  std::function<void(std::string_view line)> log;
  // Where the wait for the new version's word runs, and the check's time limit.
  std::shared_ptr<platform::Clock> clock = std::make_shared<platform::RealClock>();
  // The new version says that it runs within this, from the moment this copy has let go and waits
  // for it, or it is taken for one that doesn't start.
  std::chrono::milliseconds start_time_limit{std::chrono::seconds(60)};
  // A package may never be larger than this, whatever its server announces.
  std::uint64_t max_package_bytes = std::uint64_t{256} << 20;
  // A feed that trickles may not keep the state at checking: the manifest comes within this, from
  // all of the feed's addresses together.
  std::chrono::seconds manifest_time_limit{60};
  // A package that trickles may not keep the state at downloading: it may take this long, plus a
  // second for every package_bytes_per_second bytes that came (whatever size was announced).
  std::chrono::seconds package_time_limit{60};
  std::uint64_t package_bytes_per_second = 32 * 1024;
  PackageLimits unpack_limits{};
};

class FeedUpdater final : public Updater {
 public:
  explicit FeedUpdater(FeedSettings settings) : settings_(std::move(settings)) {}

  asio::awaitable<tl::expected<std::optional<UpdateOffer>, std::string>> check() override;
  // Refuses at once, before a byte is fetched, when this copy could not install the package, or the
  // version didn't start here before.
  asio::awaitable<tl::expected<std::string, std::string>> download(UpdateOffer offer, ChunkCallback on_chunk,
                                                                   DownloadDoneCallback on_done) override;
  // Checks the signature and that it was made for the offered version, unpacks the package beside
  // the running version, starts <root>/versions/<version>/bin/quobe with the replacing argument and
  // the running program's arguments, and hands the new program over (hand_over), whose watch takes
  // it back should it not run. `current` stays on the running version: the new one switches it
  // once it runs (settle_and_take_over).
  asio::awaitable<tl::expected<void, std::string>> install(UpdateOffer offer, std::string package) override;

 private:
  // Whether `version` was installed here once and didn't start. Reads the install tree: blocking.
  bool did_not_start(const std::string& version) const;

  FeedSettings settings_;
};

// The manifest's offer when its version is newer than `current_version`, nothing when it is not;
// an error when the text is no manifest or names no package for this platform.
tl::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view text,
                                                                    std::string_view current_version);

}  // namespace quobe::tracker
