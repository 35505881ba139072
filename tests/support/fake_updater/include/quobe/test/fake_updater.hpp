#pragma once
// A scripted updater facility for tests: no feed, no download and no install, only the answers
// a test gives it, and a record of what was asked.
//
//   auto updater = std::make_shared<quobe::test::FakeUpdater>();
//   updater->push_check(quobe::test::FakeUpdater::offer("0.8.0", "Fixes"));
//   updater->set_download({.chunks = {100000}, .total = 100000});
//   co_await check_update(updates, updater, emit);          // available 0.8.0
//   co_await install_update(updates, updater, no_job, emit);
//   updater->installs();                                     // what install was given
//
// A step can be held (hold_checks, hold_downloads) so that a test can act while it is under way;
// wait_for_held tells when it is, release_held lets it go on. Every member may be called from any
// thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quobe/tracker/updater.hpp"

namespace quobe::test {

class FakeUpdater final : public tracker::Updater {
 public:
  using CheckAnswer = tl::expected<std::optional<tracker::UpdateOffer>, std::string>;

  // What a download does: hands these chunk lengths to the chunk callback with the announced size,
  // then either fails with `error` or calls the end callback and returns the package.
  struct Download {
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::optional<std::string> error;
  };

  // An offer of this version, with a made-up package address and signature.
  static tracker::UpdateOffer offer(std::string version, std::optional<std::string> notes = std::nullopt);

  // Answers of the next checks, used once each in order; then a check answers that there is none.
  void push_check(CheckAnswer answer);
  void set_download(Download download);
  void set_install(tl::expected<void, std::string> result);

  // While on, each check (or download) waits at its start until release_held.
  void hold_checks(bool on);
  void hold_downloads(bool on);
  // Waits until `count` steps are held at once; false when ten seconds passed first.
  bool wait_for_held(std::size_t count) const;
  void release_held();

  std::size_t checks() const;
  std::vector<tracker::UpdateOffer> downloads() const;
  // Each install's offer and package.
  std::vector<std::pair<tracker::UpdateOffer, std::string>> installs() const;

  asio::awaitable<CheckAnswer> check() override;
  asio::awaitable<tl::expected<std::string, std::string>> download(
      tracker::UpdateOffer offer, tracker::ChunkCallback on_chunk,
      tracker::DownloadDoneCallback on_done) override;
  asio::awaitable<tl::expected<void, std::string>> install(tracker::UpdateOffer offer,
                                                           std::string package) override;

 private:
  asio::awaitable<void> wait_if_held(bool held);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<CheckAnswer> check_answers_;
  Download download_;
  tl::expected<void, std::string> install_result_;
  bool hold_checks_ = false;
  bool hold_downloads_ = false;
  std::size_t held_ = 0;
  std::uint64_t release_generation_ = 0;
  std::size_t checks_ = 0;
  std::vector<tracker::UpdateOffer> downloads_;
  std::vector<std::pair<tracker::UpdateOffer, std::string>> installs_;
};

}  // namespace quobe::test
