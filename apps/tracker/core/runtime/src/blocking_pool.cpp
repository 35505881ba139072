#include "blocking_pool.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

namespace quobe::tracker::detail {
namespace {
// How long an idle thread waits for another job before it ends.
constexpr auto keep_alive = std::chrono::seconds(10);
}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(BlockingJob job) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      // Destroyed after the lock is released, below, with `job` itself.
    } else {
      jobs_.push_back(std::move(job));
      // Every idle thread takes one waiting job; only jobs beyond them need a new thread.
      if (idle_ >= jobs_.size()) {
        job_ready_.notify_one();
      } else if (running_.size() < max_threads_) {
        try {
          std::thread thread([this] { work(); });
          auto id = thread.get_id();
          running_.emplace(id, std::move(thread));
        } catch (const std::system_error&) {
          // No thread can be started now: the job waits for a running thread to become free, or
          // for the next submit to try again.
        }
      }
      finished.swap(finished_);
    }
  }
  for (auto& thread : finished) {
    thread.join();
  }
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      ++idle_;
      bool woken =
          job_ready_.wait_for(lock, keep_alive, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (!woken) {
        break;
      }
    }
    if (stopping_) {
      break;
    }
    std::optional<BlockingJob> job(std::move(jobs_.front()));
    jobs_.pop_front();
    lock.unlock();
    (*job)();
    job.reset();  // whatever the job holds goes while no lock is held
    lock.lock();
  }
  // The thread cannot join itself: it hands its handle to the next submit or to shutdown().
  auto self = running_.extract(std::this_thread::get_id());
  finished_.push_back(std::move(self.mapped()));
  thread_ended_.notify_all();
}

void BlockingPool::shutdown() {
  std::deque<BlockingJob> dropped;
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    job_ready_.notify_all();
    thread_ended_.wait(lock, [this] { return running_.empty(); });
    finished.swap(finished_);
  }
  dropped.clear();
  for (auto& thread : finished) {
    thread.join();
  }
}

}  // namespace quobe::tracker::detail
