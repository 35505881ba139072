#include "quobe/tracker/runtime.hpp"

#include "blocking_pool.hpp"
#include "quobe/tracker/turn_failures.hpp"

#include <asio/execution_context.hpp>
#include <asio/query.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace quobe::tracker {
namespace detail {
namespace {

// What one execution context needs besides its task threads: the blocking pool that its tasks'
// run_blocking calls use and where their failures go. Kept as an asio service of the context, so a
// task finds both through its own executor and needs no runtime handed to it.
class RuntimeService final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;

  explicit RuntimeService(asio::execution_context& context)
      : RuntimeService(context, RuntimeOptions{}.max_blocking_threads, nullptr) {}

  RuntimeService(asio::execution_context& context, std::size_t max_blocking_threads,
                 TaskFailureHandler on_failure)
      : asio::execution_context::service(context),
        blocking_(max_blocking_threads),
        on_failure_(std::move(on_failure)) {}

  BlockingPool& blocking() { return blocking_; }

  void report(std::exception_ptr error) noexcept {
    const std::string text =
        "A background task stopped on an unexpected error: " + exception_text(error);
    try {
      if (on_failure_) {
        on_failure_(text);
        return;
      }
    } catch (...) {
      // A failing handler must not take the task thread down with it; stderr still gets the text.
    }
    std::fprintf(stderr, "quobe: %s\n", text.c_str());
  }

 private:
  void shutdown() override { blocking_.shutdown(); }

  BlockingPool blocking_;
  TaskFailureHandler on_failure_;
};

RuntimeService& service_of(const Executor& ex) {
  return asio::use_service<RuntimeService>(asio::query(ex, asio::execution::context));
}

}  // namespace

void submit_blocking(const Executor& ex, BlockingJob job) {
  service_of(ex).blocking().submit(std::move(job));
}

void report_task_failure(const Executor& ex, std::exception_ptr error) {
  service_of(ex).report(error);
}

}  // namespace detail

void post_blocking(const Executor& ex, std::function<void()> fn) {
  detail::submit_blocking(ex, detail::BlockingJob(std::move(fn)));
}

void spawn(const Executor& ex, asio::awaitable<void> task) {
  // Posting first means the caller always goes on before the task takes its first step, even
  // when it spawns from a task thread, where co_spawn would otherwise start the task inline.
  asio::post(ex, [ex, task = std::move(task)]() mutable {
    asio::co_spawn(ex, std::move(task), [ex](std::exception_ptr error) {
      if (error) {
        detail::report_task_failure(ex, error);
      }
    });
  });
}

Runtime::Runtime(RuntimeOptions options) : tasks_(std::max<std::size_t>(options.task_threads, 1)) {
  asio::make_service<detail::RuntimeService>(tasks_,
                                             std::max<std::size_t>(options.max_blocking_threads, 1),
                                             std::move(options.on_task_failure));
}

Runtime::~Runtime() { shutdown(); }

Executor Runtime::executor() { return tasks_.get_executor(); }

void Runtime::shutdown() {
  if (shut_down_) {
    return;
  }
  shut_down_ = true;
  tasks_.stop();
  tasks_.join();
  // With no task thread left, the blocking jobs still running post their results into a stopped
  // pool; the tasks waiting for them are destroyed along with the pool.
  asio::use_service<detail::RuntimeService>(tasks_).blocking().shutdown();
  tasks_.destroy_pending();
}

}  // namespace quobe::tracker
