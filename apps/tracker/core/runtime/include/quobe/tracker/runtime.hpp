#pragma once
// The asynchronous runtime: tasks are C++20 coroutines (asio::awaitable) running on a small pool
// of threads; anything that blocks (an HTTP request, a file copy) runs on a separate, growing pool
// through run_blocking, so a slow request never holds up the 250 ms tracking tick or another loop.
//
//   Runtime runtime;
//   runtime.spawn([tracker] { return upload_loop(tracker); });
//   ...
//   asio::awaitable<void> upload_loop(std::shared_ptr<Tracker> tracker) {
//     for (;;) {
//       co_await upload_queue(tracker);
//       co_await sleep_for(tracker->clock(), 30s);
//     }
//   }
//
// Tasks get their arguments by value: a coroutine keeps references, and a capturing lambda that is
// called and then dropped leaves its coroutine with dangling captures. Hand spawn() the lambda
// itself (it is kept alive for the task's whole life), or call a free coroutine function.
//
// g++ 12 may destroy a temporary twice when its full-expression also holds a co_await, as in
// spawn(co_await asio::this_coro::executor, [state] { ... }). Take the awaited value into a local
// first: auto ex = co_await asio::this_coro::executor; spawn(ex, [state] { ... });

#include "quobe/tracker/sync.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quobe::tracker {

using Executor = asio::any_io_executor;

// Receives the text of an exception that ended a spawned task. Called on the task's thread.
using TaskFailureHandler = std::function<void(std::string_view)>;

struct RuntimeOptions {
  // Threads that run tasks. Tasks never block for long, so a few are plenty.
  std::size_t task_threads = 4;
  // The blocking pool starts threads as jobs arrive, up to this many; further jobs wait for one
  // to become free. Threads idle for a while end.
  std::size_t max_blocking_threads = 64;
  // Default: a line on standard error. The shell sends it to the log.
  TaskFailureHandler on_task_failure = {};
};

namespace detail {
// A job for the blocking pool: a callable that may be move-only (it carries the waiting task).
class BlockingJob {
 public:
  template <class F>
  explicit BlockingJob(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
  void operator()() { impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F fn) : f(std::move(fn)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

void submit_blocking(const Executor& ex, BlockingJob job);

// The task threads, with a way to destroy what is left in them before the pool object goes.
class TaskPool : public asio::thread_pool {
 public:
  using asio::thread_pool::thread_pool;
  void destroy_pending() { asio::execution_context::shutdown(); }
};
}  // namespace detail

// Runs fn() on the blocking pool of `ex`'s runtime; nobody waits for it. A job still waiting when
// the runtime shuts down is destroyed without running, so whatever fn owns must say in its
// destructor what that means. fn must not throw.
void post_blocking(const Executor& ex, std::function<void()> fn);

// Starts `task` on `ex` and returns before it runs a single step. Nobody waits for it; an
// exception that ends it goes to the runtime's failure handler and no further.
void spawn(const Executor& ex, asio::awaitable<void> task);

// The same for a function object returning the task (typically a lambda with captures), which is
// kept alive until the task ends.
template <class F>
  requires std::same_as<std::invoke_result_t<F&>, asio::awaitable<void>>
void spawn(const Executor& ex, F make_task) {
  spawn(ex, [](F f) -> asio::awaitable<void> { co_await f(); }(std::move(make_task)));
}

// The pools. Destroying a Runtime shuts it down.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor();

  void spawn(asio::awaitable<void> task) { tracker::spawn(executor(), std::move(task)); }
  template <class F>
  void spawn(F make_task) {
    tracker::spawn(executor(), std::move(make_task));
  }

  // Stops the task threads and joins them, then lets the blocking jobs that are running end and
  // joins their threads; blocking jobs still waiting are dropped. Tasks that have not ended (loops,
  // sleepers) are destroyed, their locals included. Safe to call twice. Call it from outside the
  // runtime's own threads.
  void shutdown();

 private:
  detail::TaskPool tasks_;
  bool shut_down_ = false;
};

// co_await run_blocking(fn): runs fn() on the blocking pool and resumes the task on its own
// executor with fn's result. An exception from fn is rethrown in the task. Must not be called
// while a Guarded value is locked on this thread.
template <class F>
  requires std::invocable<F&>
auto run_blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  // What comes back from the pool: nothing for a void fn, and never needs a default value.
  using Slot = std::optional<std::conditional_t<std::is_void_v<R>, bool, R>>;
  platform::detail::expect_no_guard_held("run_blocking");
  auto ex = co_await asio::this_coro::executor;

  auto initiate = [&ex, &fn](auto handler) {
    detail::submit_blocking(
        ex, detail::BlockingJob([fn = std::move(fn), handler = std::move(handler),
                                 work = asio::make_work_guard(ex)]() mutable {
          std::exception_ptr error;
          Slot value;
          try {
            if constexpr (std::is_void_v<R>) {
              fn();
              value.emplace(true);
            } else {
              value.emplace(fn());
            }
          } catch (...) {
            error = std::current_exception();
          }
          // The error moves along whole: the task alone then holds the exception and frees it,
          // with no reference count shared between the threads (libstdc++ counts them in code
          // ThreadSanitizer does not see).
          asio::post(work.get_executor(), [handler = std::move(handler), error = std::move(error),
                                           value = std::move(value)]() mutable {
            std::move(handler)(std::move(error), std::move(value));
          });
        }));
  };
  Slot result =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, Slot)>(
          initiate, asio::use_awaitable);
  if constexpr (!std::is_void_v<R>) {
    co_return std::move(*result);
  }
}

// Runs one task to its end on the calling thread and returns its result (or rethrows its
// exception), for tests and a program's main. The task gets a private executor of its own, with
// its own blocking pool; tasks it spawns there are dropped once it ends.
template <class T>
T block_on(asio::awaitable<T> task) {
  asio::io_context context;
  auto work = asio::make_work_guard(context);
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;

  asio::co_spawn(
      context,
      [&]() -> asio::awaitable<void> {
        if constexpr (std::is_void_v<T>) {
          co_await std::move(task);
          result.emplace(true);
        } else {
          T value = co_await std::move(task);
          result.emplace(std::move(value));
        }
      },
      [&](std::exception_ptr e) {
        error = e;
        context.stop();
      });
  context.run();

  if (error) {
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

}  // namespace quobe::tracker
