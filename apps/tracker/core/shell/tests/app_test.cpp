#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "quobe/test/app_fixture.hpp"
#include "quobe/test/fake_host.hpp"
#include "quobe/tracker/app.hpp"
#include "quobe/tracker/host.hpp"

namespace quobe::tracker {
namespace {

using quobe::test::FakeHost;

TEST(DomEvents, AreTheTwoFixedNames) {
  EXPECT_EQ(dom_event_name(DomEvent::shown), "quobe-shown");
  EXPECT_EQ(dom_event_name(DomEvent::notice), "quobe-notice");
}

// Another thread's work runs on the main thread, and the caller goes on only once it has: while
// the main thread is busy, the work waits in its queue and so does the caller.
TEST(RunOnMain, HandsWorkToTheMainThreadAndWaitsForIt) {
  FakeHost host;
  std::promise<void> busy;
  std::promise<void> release;
  host.post([&busy, released = release.get_future().share()] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();

  std::atomic<bool> returned{false};
  bool ran_on_main = false;
  std::thread caller([&] {
    EXPECT_TRUE(host.run_on_main([&] {
      ran_on_main = host.is_main_thread();
      EXPECT_FALSE(returned);
    }));
    returned = true;
  });
  ASSERT_TRUE(host.wait_until([&](const FakeHost&) { return host.pending() != 0; }));
  EXPECT_FALSE(returned) << "the caller went on before its work ran";
  release.set_value();
  caller.join();
  EXPECT_TRUE(ran_on_main);
  EXPECT_EQ(host.call_on_main([] { return 42; }), 42);
}

// A hand-off asked for on the main thread itself runs at once instead of waiting for a turn of
// the loop that can never come.
TEST(RunOnMain, RunsInlineWhenAlreadyOnTheMainThread) {
  FakeHost host;
  bool inner_ran_inline = false;
  ASSERT_TRUE(host.run_on_main([&] {
    bool inner = false;
    EXPECT_TRUE(host.run_on_main([&] { inner = true; }));
    inner_ran_inline = inner;  // set before run_on_main returned
  }));
  EXPECT_TRUE(inner_ran_inline);
}

// Once the host stops running functions, a waiting hand-off returns false instead of hanging,
// whether its function was queued before the stop or posted after it.
TEST(RunOnMain, GivesUpWhenTheHostStops) {
  FakeHost host;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy;
  host.post([&busy, released] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();

  std::atomic<bool> queued_ran{false};
  auto queued = std::async(std::launch::async, [&] {
    return host.run_on_main([&] { queued_ran = true; });
  });
  ASSERT_TRUE(host.wait_until([&](const FakeHost&) { return host.pending() != 0; }));
  host.stop();
  release.set_value();
  EXPECT_FALSE(queued.get());
  EXPECT_FALSE(queued_ran);

  bool late_ran = false;
  EXPECT_FALSE(host.run_on_main([&] { late_ran = true; }));
  EXPECT_FALSE(late_ran);
}

class AppHandleTest : public quobe::test::AppTest {};

// The close-to-tray notice starts answered when prefs.json says so.
TEST_F(AppHandleTest, TakesTheNoticeAnswerFromPrefs) {
  EXPECT_FALSE(make_app().shell.notice_seen);
  ASSERT_TRUE(save_prefs(folder_, {.tray_notice_seen = true}));
  auto again = App::create({.host = host_, .tracker = tracker_, .opener = opener_});
  EXPECT_TRUE(again->shell.notice_seen);
  EXPECT_FALSE(again->shell.shown);
  EXPECT_EQ(again->store.folder, folder_);
}

// The sink's listeners reach the App once it is attached, and never keep it alive: a push or a
// notice before or after is dropped.
TEST_F(AppHandleTest, TheSinkReachesTheAppOnlyWhileItLives) {
  auto sink = std::make_shared<ShellSink>();
  std::vector<std::string> reached;
  auto tracker = Tracker::create({.folder = folder_,
                                  .log = log_,
                                  .clock = clock_,
                                  .status_listener = sink->status_listener(),
                                  .popup_listener = sink->popup_listener()});
  tracker->call_status_listener(Status{});
  tracker->call_popup_listener(PopupNotice{.job_id = "early"});
  EXPECT_TRUE(reached.empty());

  auto app = App::create({.host = host_, .tracker = tracker});
  sink->attach(app, {.status = [&](App& a, const Status&) { reached.push_back(&a == app.get() ? "status" : "?"); },
                     .popup = [&](App&, PopupNotice n) { reached.push_back(n.job_id); }});
  sink->attach(app, {.status = [&](App&, const Status&) { reached.push_back("second"); }});
  tracker->call_status_listener(Status{});
  tracker->call_popup_listener(PopupNotice{.job_id = "j-1"});
  EXPECT_EQ(reached, (std::vector<std::string>{"status", "j-1"}));

  const std::weak_ptr<App> gone = app;
  app.reset();
  EXPECT_TRUE(gone.expired());
  tracker->call_popup_listener(PopupNotice{.job_id = "late"});
  EXPECT_EQ(reached.size(), 2u);
}

}  // namespace
}  // namespace quobe::tracker
