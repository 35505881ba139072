// The update manifest over any bytes: an offer is only made for a version newer than the running
// one, with a package address and a signature.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "quobe/tracker/feed_updater.hpp"
#include "quobe/tracker/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quobe::fuzz::check;
  const auto offer = quobe::tracker::read_manifest(quobe::fuzz::text_of(data, size), "0.7.1");
  if (!offer || !*offer) return 0;
  const auto version = quobe::tracker::parse_semver((*offer)->version);
  const auto running = quobe::tracker::parse_semver("0.7.1");
  check(version.has_value() && running.has_value());
  check(quobe::tracker::compare_precedence(*running, *version) < 0);
  check(!(*offer)->package_url.empty() && !(*offer)->signature.empty());
  return 0;
}
