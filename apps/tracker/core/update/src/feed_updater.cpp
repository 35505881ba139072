#include "quobe/tracker/feed_updater.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quobe/config/config.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/tracker/minisign.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/semver.hpp"

namespace quobe::tracker {

namespace {

// A manifest is a few hundred bytes; a feed that sends more is not sending one.
constexpr std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;
constexpr std::string_view max_manifest_text = "1 MiB";

// Without a way to watch the new version start, this copy can't take it back should it not run.
constexpr std::string_view cannot_hand_over =
    "this copy of Quobe can't watch a new version start, so it can't install one; restart Quobe and try again";

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "404 Not Found"; the code alone when it has no standard phrase.
std::string status_text(std::uint16_t status) {
  const auto phrase = reason_phrase(status);
  return phrase ? fmt::format("{} {}", status, *phrase) : fmt::format("{}", status);
}

// What went wrong with the manifest, for "Couldn't check for updates: {}".
std::string manifest_error(const DownloadError& error, std::chrono::seconds limit) {
  switch (error.kind) {
    case DownloadError::Kind::unreachable:
      return ApiError::unreachable(error.detail).text();
    case DownloadError::Kind::timed_out:
      return fmt::format("the update feed didn't send its answer within {} s", limit.count());
    case DownloadError::Kind::too_large:
      return fmt::format("the update feed's answer is larger than the {} an update manifest may be",
                         max_manifest_text);
    case DownloadError::Kind::unreadable:
      break;
  }
  return fmt::format("the update feed's answer couldn't be read: {}", error.detail);
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

tl::expected<std::optional<UpdateOffer>, std::string> read_manifest(std::string_view text,
                                                                    std::string_view current_version) {
  const auto running = parse_semver(current_version);
  if (!running) return tl::unexpected(fmt::format("the running version {}", running.error()));
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return tl::unexpected(std::string("the update feed's answer isn't an update manifest"));
  }
  const nlohmann::json* version = member(manifest, "version");
  if (version == nullptr || !version->is_string()) {
    return tl::unexpected(std::string("the update feed's manifest names no version"));
  }
  const auto offered = parse_semver(version->get_ref<const std::string&>());
  if (!offered) return tl::unexpected(fmt::format("the update feed's version {}", offered.error()));
  const nlohmann::json* notes = member(manifest, "notes");
  if (notes != nullptr && !notes->is_null() && !notes->is_string()) {
    return tl::unexpected(std::string("the update feed's release notes aren't a text"));
  }
  if (compare_precedence(*offered, *running) <= 0) return std::optional<UpdateOffer>();

  const nlohmann::json* platforms = member(manifest, "platforms");
  const nlohmann::json* package =
      platforms != nullptr && platforms->is_object() ? member(*platforms, platform_key) : nullptr;
  if (package == nullptr) {
    return tl::unexpected(fmt::format("the update feed offers version {} with no package for {}",
                                      version->get_ref<const std::string&>(), platform_key));
  }
  const nlohmann::json* url = package->is_object() ? member(*package, "url") : nullptr;
  const nlohmann::json* signature = package->is_object() ? member(*package, "signature") : nullptr;
  // An empty text is no address and no signature either: the feed's fault, said here rather than
  // as a signature that fails after the download.
  if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty() || signature == nullptr ||
      !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
    return tl::unexpected(
        fmt::format("the update feed's package for {} lacks its address or its signature", platform_key));
  }
  return UpdateOffer{
      .version = version->get<std::string>(),
      .notes = notes != nullptr && notes->is_string() ? std::optional(notes->get<std::string>()) : std::nullopt,
      .package_url = url->get<std::string>(),
      .signature = signature->get<std::string>(),
  };
}

asio::awaitable<tl::expected<std::optional<UpdateOffer>, std::string>> FeedUpdater::check() {
  // The settings are checked first: a facility that cannot be set up fails the check.
  if (settings_.endpoints.empty()) co_return tl::unexpected(std::string("no update feed is set up"));
  if (auto key = config::read_update_key(settings_.pubkey); !key) co_return tl::unexpected(key.error());

  // The limit holds for the whole check: the second address gets what the first left of it.
  const platform::MonoTime deadline = settings_.clock->now() + settings_.manifest_time_limit;
  std::string last_error;
  for (const std::string& endpoint : settings_.endpoints) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - settings_.clock->now());
    if (left <= std::chrono::milliseconds(0)) {
      last_error = manifest_error(DownloadError{DownloadError::Kind::timed_out, {}}, settings_.manifest_time_limit);
      break;
    }
    auto body = std::make_shared<std::string>();
    DownloadRequest request{.address = endpoint,
                            .max_bytes = max_manifest_bytes,
                            .on_chunk = [body](std::string_view chunk, std::optional<std::uint64_t>) {
                              body->append(chunk);
                              return true;
                            },
                            .time_limit = left};
    HttpClient client = settings_.client;
    auto status = co_await tracker::download(std::move(client), std::move(request));
    if (!status) {
      last_error = manifest_error(status.error(), settings_.manifest_time_limit);
    } else if (!success(*status)) {
      last_error = fmt::format("the update feed answered with status: {}", status_text(*status));
    } else if (auto offer = read_manifest(*body, settings_.current_version); !offer) {
      last_error = std::move(offer.error());
    } else {
      if (!*offer) co_return std::move(*offer);
      // Installed here once, it didn't start: the player hears of it, and it is never installed again.
      auto noted = [this, version = (*offer)->version] { return did_not_start(version); };
      (*offer)->did_not_start_here = co_await run_blocking(std::move(noted));
      co_return std::move(*offer);
    }
  }
  co_return tl::unexpected(std::move(last_error));
}

bool FeedUpdater::did_not_start(const std::string& version) const {
  if (!settings_.install) return false;
  const std::vector<std::string> noted = versions_that_did_not_start(settings_.install->root);
  return std::find(noted.begin(), noted.end(), version) != noted.end();
}

asio::awaitable<tl::expected<std::string, std::string>> FeedUpdater::download(UpdateOffer offer,
                                                                              ChunkCallback on_chunk,
                                                                              DownloadDoneCallback on_done) {
  // Nothing is fetched for a copy that could not install it.
  if (!settings_.install) co_return tl::unexpected(settings_.install.error());
  if (!settings_.hand_over) co_return tl::unexpected(std::string(cannot_hand_over));
  if (auto writable = check_install_root(settings_.install->root); !writable) {
    co_return tl::unexpected(writable.error());
  }
  // An update found before the version was taken back here is not tried a second time.
  auto noted = [this, version = offer.version] { return did_not_start(version); };
  if (co_await run_blocking(std::move(noted))) {
    co_return tl::unexpected(
        fmt::format("version {} didn't start on this computer before, so Quobe won't install it again", offer.version));
  }
  auto package = std::make_shared<std::string>();
  DownloadRequest request{.address = offer.package_url,
                          .max_bytes = settings_.max_package_bytes,
                          .on_chunk = [package, on_chunk = std::move(on_chunk)](
                                          std::string_view chunk, std::optional<std::uint64_t> announced) {
                            package->append(chunk);
                            if (on_chunk) on_chunk(chunk.size(), announced);
                            return true;
                          },
                          .time_limit = settings_.package_time_limit,
                          .bytes_per_second = settings_.package_bytes_per_second};
  HttpClient client = settings_.client;
  auto status = co_await tracker::download(std::move(client), std::move(request));
  // The detail alone: "couldn't reach Quobe" would be wrong for a package served from elsewhere.
  if (!status) co_return tl::unexpected(std::move(status.error().detail));
  if (!success(*status)) {
    co_return tl::unexpected(fmt::format("Download request failed with status: {}", status_text(*status)));
  }
  if (on_done) on_done();
  co_return std::move(*package);
}

asio::awaitable<tl::expected<void, std::string>> FeedUpdater::install(UpdateOffer offer, std::string package) {
  // Nothing of the package is looked at before its signature holds.
  const auto key = config::read_update_key(settings_.pubkey);
  if (!key) co_return tl::unexpected(key.error());
  const auto trusted_comment = verify_minisign(*key, offer.signature, package);
  if (!trusted_comment) co_return tl::unexpected(trusted_comment.error());
  // The version is no part of what the signature covers unless its comment names it: an old build,
  // signed in its day, must not come back under a newer number.
  const std::optional<std::string> signed_for = signed_version(*trusted_comment);
  if (!signed_for) {
    co_return tl::unexpected(fmt::format(
        "the package's signature names no version, so it can't be installed as version {}", offer.version));
  }
  if (*signed_for != offer.version) {
    co_return tl::unexpected(fmt::format("the package was signed for version {}, not for the version {} on offer",
                                         json::to_valid_utf8(*signed_for, 40), offer.version));
  }
  // The version names the new folder: only a well-formed one may.
  if (auto version = parse_semver(offer.version); !version) {
    co_return tl::unexpected(fmt::format("the update's version {}", version.error()));
  }
  if (!settings_.install) co_return tl::unexpected(settings_.install.error());
  if (!settings_.hand_over) co_return tl::unexpected(std::string(cannot_hand_over));
  const InstallPlace place = *settings_.install;
  std::string version = std::move(offer.version);

  // The new program's exit status, once it has ended.
  auto ended = std::make_shared<Guarded<std::optional<int>>>();
  struct Launched {
    InstalledVersion installed;
    platform::Process program;
  };
  auto job = [place, version, package = std::move(package), arguments = settings_.arguments,
              limits = settings_.unpack_limits, ended]() -> tl::expected<Launched, std::string> {
    auto installed = install_version(place.root, version, package, limits);
    if (!installed) return tl::unexpected(std::move(installed.error()));
    // By its own path: `current` leads to it only once it has shown that it runs.
    std::vector<std::string> command{(installed->folder / program_in_version).string(),
                                     fmt::format("{}{}", replacing_argument, platform::current_process_id())};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto started = platform::start_program(
        command, {.on_exit = [ended](int status, std::string) {
          ended->with([status](std::optional<int>& s) { s = status; });
        }});
    if (!started) {
      // `current` was never switched to it: the roll-back leaves it where it is.
      (void)roll_back(place.root, *installed, place.version);
      return tl::unexpected(std::move(started.error()));
    }
    return Launched{std::move(*installed), std::move(*started)};
  };
  tl::expected<Launched, std::string> launched = co_await run_blocking(std::move(job));
  if (!launched) co_return tl::unexpected(std::move(launched.error()));

  // The new copy waits for this one to let go; whether it runs is told once this one has.
  settings_.hand_over(std::make_shared<PendingSwitch>(PendingSwitch::Setup{
      .place = place,
      .version = std::move(version),
      .running_version = settings_.current_version,
      .installed = std::move(launched->installed),
      .program = std::move(launched->program),
      .ended = std::move(ended),
      .clock = settings_.clock,
      .time_limit = settings_.start_time_limit,
      .log = settings_.log}));
  co_return tl::expected<void, std::string>{};
}

}  // namespace quobe::tracker
