#include "quobe/tracker/feed_updater.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quobe/config/config.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/tracker/minisign.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/semver.hpp"

namespace quobe::tracker {

namespace {

// A manifest is a few hundred bytes; a feed that sends more is not sending one.
constexpr std::uint64_t max_manifest_bytes = std::uint64_t{1} << 20;

bool success(std::uint16_t status) { return status >= 200 && status <= 299; }

// "404 Not Found"; the code alone when it has no standard phrase.
std::string status_text(std::uint16_t status) {
  const auto phrase = reason_phrase(status);
  return phrase ? fmt::format("{} {}", status, *phrase) : fmt::format("{}", status);
}

// Only Unreachable comes out of a download, and its detail says what happened without "couldn't
// reach Quobe", which would be wrong for a package served from elsewhere.
std::string download_error(const ApiError& error) {
  return error.kind == ApiError::Kind::unreachable ? error.detail : error.text();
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
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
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

  std::string last_error;
  for (const std::string& endpoint : settings_.endpoints) {
    auto body = std::make_shared<std::string>();
    DownloadRequest request{endpoint, max_manifest_bytes,
                            [body](std::string_view chunk, std::optional<std::uint64_t>) {
                              body->append(chunk);
                              return true;
                            }};
    HttpClient client = settings_.client;
    ApiResult<std::uint16_t> status = co_await tracker::download(std::move(client), std::move(request));
    if (!status) {
      last_error = status.error().text();
    } else if (!success(*status)) {
      last_error = fmt::format("the update feed answered with status: {}", status_text(*status));
    } else if (auto offer = read_manifest(*body, settings_.current_version); !offer) {
      last_error = std::move(offer.error());
    } else {
      co_return std::move(*offer);
    }
  }
  co_return tl::unexpected(std::move(last_error));
}

asio::awaitable<tl::expected<std::string, std::string>> FeedUpdater::download(UpdateOffer offer,
                                                                              ChunkCallback on_chunk,
                                                                              DownloadDoneCallback on_done) {
  auto package = std::make_shared<std::string>();
  DownloadRequest request{offer.package_url, settings_.max_package_bytes,
                          [package, on_chunk = std::move(on_chunk)](std::string_view chunk,
                                                                    std::optional<std::uint64_t> announced) {
                            package->append(chunk);
                            if (on_chunk) on_chunk(chunk.size(), announced);
                            return true;
                          }};
  HttpClient client = settings_.client;
  ApiResult<std::uint16_t> status = co_await tracker::download(std::move(client), std::move(request));
  if (!status) co_return tl::unexpected(download_error(status.error()));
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
  if (auto verified = verify_minisign(*key, offer.signature, package); !verified) {
    co_return tl::unexpected(verified.error());
  }
  // The version names the new folder: only a well-formed one may.
  if (auto version = parse_semver(offer.version); !version) {
    co_return tl::unexpected(fmt::format("the update's version {}", version.error()));
  }
  if (!settings_.install_root) co_return tl::unexpected(settings_.install_root.error());

  auto job = [root = *settings_.install_root, version = std::move(offer.version), package = std::move(package),
              arguments = settings_.arguments,
              limits = settings_.unpack_limits]() -> tl::expected<void, std::string> {
    auto installed = install_version(root, version, package, limits);
    if (!installed) return tl::unexpected(std::move(installed.error()));
    std::vector<std::string> command{current_program(root).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (auto started = platform::start_program(command); !started) {
      roll_back(root, *installed);
      return tl::unexpected(std::move(started.error()));
    }
    remove_other_versions(root, version, installed->previous);
    return {};
  };
  tl::expected<void, std::string> done = co_await run_blocking(std::move(job));
  if (!done) co_return done;
  if (settings_.exit) settings_.exit(0);
  co_return tl::expected<void, std::string>{};
}

}  // namespace quobe::tracker
