#pragma once
// The threads that run blocking work. A job never waits for a thread while fewer than the maximum
// exist: one more is started instead, so a request that hangs until its time-out cannot hold up
// another loop's request. Threads that stay idle for a while end, so a burst leaves nothing behind.

#include "quobe/tracker/runtime.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quobe::tracker::detail {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs job on a pool thread. After shutdown() the job is dropped (destroyed, not run).
  void submit(BlockingJob job);

  // Drops the jobs that wait, lets the running ones end and joins every thread. Safe to call twice.
  void shutdown();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable thread_ended_;
  std::deque<BlockingJob> jobs_;
  std::map<std::thread::id, std::thread> running_;
  std::vector<std::thread> finished_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

}  // namespace quobe::tracker::detail
