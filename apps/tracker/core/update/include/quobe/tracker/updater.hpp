#pragma once
// The updater facility: reads the update feed, downloads a package and installs it. The shell's
// update code (update.hpp) decides when it runs and what the pages see; this interface is all it
// asks of the facility, so the shell's tests can put a fake in its place. FeedUpdater
// (feed_updater.hpp) is the real one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

namespace quobe::tracker {

// An update that the feed offers: what the pages are told, and what the facility needs to
// download, verify and install its package.
struct UpdateOffer {
  std::string version;               // the feed's version text
  std::optional<std::string> notes;  // the release notes as the feed gives them
  std::string package_url;
  std::string signature;  // the package's minisign signature, as the text of a .minisig file
  // It was installed here once and didn't start: the player is told, and it is never installed.
  bool did_not_start_here = false;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// Called for each piece of the package as it arrives: its length in bytes, and the size the server
// announced for the whole package (none when it announced none or an unreadable one).
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
// Called once when the download has ended without an error.
using DownloadDoneCallback = std::function<void()>;

// Every failure is a text for the player, which the shell puts after its own words ("Couldn't
// check for updates: ", "The update couldn't be installed: ").
class Updater {
 public:
  virtual ~Updater() = default;

  // Reads the feed: the update it offers when that is newer than the running version (marked when
  // it didn't start here before), nothing when it is not. A facility that cannot be set up from its
  // settings fails here too.
  virtual asio::awaitable<tl::expected<std::optional<UpdateOffer>, std::string>> check() = 0;

  // Downloads the offer's package and returns its bytes. The callbacks may be called on another
  // thread than the caller's, one call at a time.
  virtual asio::awaitable<tl::expected<std::string, std::string>> download(
      UpdateOffer offer, ChunkCallback on_chunk, DownloadDoneCallback on_done) = 0;

  // Checks the package's signature before anything else, installs it, starts the new version and
  // ends this process with exit code 0. Returns only on a failure, which leaves the running
  // version in place, or when the process end it asked for has not happened yet.
  virtual asio::awaitable<tl::expected<void, std::string>> install(UpdateOffer offer,
                                                                   std::string package) = 0;
};

}  // namespace quobe::tracker
