/*
 * Answers the updater interface from scripted state kept under one mutex. Check, download and
 * install each record their call and copy their script under the lock before any waiting, so a
 * test's later setters don't change a step already under way. A held step counts itself in held_
 * and blocks on changed_ until release_held bumps the generation. wait_for_held waits on the same
 * condition variable for that count to rise.
 */
#include "quobe/test/fake_updater.hpp"

#include "quobe/tracker/runtime.hpp"

namespace quobe::test {

using tracker::UpdateOffer;

UpdateOffer FakeUpdater::offer(std::string version, std::optional<std::string> notes) {
  return UpdateOffer{
      .version = version,
      .notes = std::move(notes),
      .package_url = "https://quobe.test/quobe-" + version + ".tar.gz",
      .signature = "signature of " + version,
  };
}

void FakeUpdater::push_check(CheckAnswer answer) {
  std::lock_guard lock(mutex_);
  check_answers_.push_back(std::move(answer));
}

void FakeUpdater::set_download(Download download) {
  std::lock_guard lock(mutex_);
  download_ = std::move(download);
}

void FakeUpdater::set_install(tl::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  install_result_ = std::move(result);
}

void FakeUpdater::hold_checks(bool on) {
  std::lock_guard lock(mutex_);
  hold_checks_ = on;
}

void FakeUpdater::hold_downloads(bool on) {
  std::lock_guard lock(mutex_);
  hold_downloads_ = on;
}

bool FakeUpdater::wait_for_held(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= count; });
}

void FakeUpdater::release_held() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  changed_.notify_all();
}

std::size_t FakeUpdater::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::vector<UpdateOffer> FakeUpdater::downloads() const {
  std::lock_guard lock(mutex_);
  return downloads_;
}

std::vector<std::pair<UpdateOffer, std::string>> FakeUpdater::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}

asio::awaitable<void> FakeUpdater::wait_if_held(bool held) {
  if (!held) co_return;
  // A held step waits on the blocking pool, as a slow request would.
  auto wait = [this] {
    std::unique_lock lock(mutex_);
    // Capturing the generation on entry lets one release_held free every step held so far: steps
    // that captured 3 wake when it becomes 4, while a step starting afterwards captures 4 and
    // waits for the next release.
    const std::uint64_t generation = release_generation_;
    ++held_;
    // Wakes wait_for_held, which waits on this same condition variable for held_ to reach its
    // count.
    changed_.notify_all();
    changed_.wait(lock, [&] { return release_generation_ != generation; });
    --held_;
  };
  co_await tracker::run_blocking(std::move(wait));
}

asio::awaitable<FakeUpdater::CheckAnswer> FakeUpdater::check() {
  bool held = false;
  // With no scripted answer left, a check answers an empty optional (no update), not an error.
  CheckAnswer answer = std::optional<UpdateOffer>();
  {
    std::lock_guard lock(mutex_);
    // Counted before any hold, so checks() already includes a check that is still held.
    ++checks_;
    held = hold_checks_;
    if (!check_answers_.empty()) {
      answer = std::move(check_answers_.front());
      check_answers_.pop_front();
    }
  }
  co_await wait_if_held(held);
  co_return answer;
}

asio::awaitable<tl::expected<std::string, std::string>> FakeUpdater::download(
    UpdateOffer offer, tracker::ChunkCallback on_chunk, tracker::DownloadDoneCallback on_done) {
  bool held = false;
  Download script;
  {
    std::lock_guard lock(mutex_);
    downloads_.push_back(offer);
    held = hold_downloads_;
    // A copy, so a set_download during a held download leaves this one's script as it was.
    script = download_;
  }
  co_await wait_if_held(held);
  std::string package;
  for (std::uint64_t length : script.chunks) {
    package.append(length, 'p');
    on_chunk(length, script.total);
  }
  // An error comes only after every chunk was reported, and then on_done is not called.
  if (script.error) co_return tl::unexpected(*script.error);
  on_done();
  co_return package;
}

asio::awaitable<tl::expected<void, std::string>> FakeUpdater::install(UpdateOffer offer, std::string package) {
  tl::expected<void, std::string> result;
  {
    std::lock_guard lock(mutex_);
    installs_.emplace_back(std::move(offer), std::move(package));
    // Each install is recorded even when its scripted result is a failure; unset, the result is
    // success.
    result = install_result_;
  }
  co_return result;
}

}  // namespace quobe::test
