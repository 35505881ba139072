/*
 * Tests PageBridge, the link between one window's page and the tracker's commands. Each test
 * builds a Page, which records what the bridge passes on: the command calls, the URLs it opens,
 * and the replies and events it emits. The tests cover four things: `invoke` sends a command to
 * the handler and emits `reply` under the caller's id; `send_event` reaches the page only for
 * names it listens to; the framework commands `listen` and `open_url` depend on the window's
 * label; and `open_url` lets through only https URLs with a host.
 */
#include "quobe/desktop/page_bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quobe::desktop {
namespace {

// One emission of the bridge's `reply` signal. The defaulted == lets a test compare the id, the ok
// flag and the payload in one check.
struct Reply {
  int id;
  bool ok;
  std::string payload;
  friend bool operator==(const Reply&, const Reply&) = default;
};

struct Sent {
  std::string name;
  std::string payload;
  friend bool operator==(const Sent&, const Sent&) = default;
};

// A bridge for one window whose commands answer what the test put in `answer`, and what it sent
// to its page.
struct Page {
  explicit Page(std::string label)
      : bridge(std::move(label),
               [this](std::string_view command, std::string_view args, tracker::Responder respond) {
                 calls.push_back(std::string(command) + " " + std::string(args));
                 // With `hold` set, the responder is kept unanswered, so a test can call it later,
                 // after the Page is gone.
                 if (hold) {
                   held = std::move(respond);
                 } else {
                   respond(answer);
                 }
               },
               [this](const std::string& url) { opened.push_back(url); }) {
    QObject::connect(&bridge, &PageBridge::reply, [this](int id, bool ok, const QString& payload) {
      replies.push_back({id, ok, payload.toStdString()});
    });
    // `event` is overloaded, so qOverload picks the form with two QStrings.
    QObject::connect(&bridge, qOverload<const QString&, const QString&>(&PageBridge::event), [this](const QString& name, const QString& payload) {
      events.push_back({name.toStdString(), payload.toStdString()});
    });
  }

  // Defaults to null, so a command the test gives no answer replies "null".
  tracker::CommandResult answer = tracker::null_answer();
  bool hold = false;
  tracker::Responder held;
  std::vector<std::string> calls;
  std::vector<std::string> opened;
  std::vector<Reply> replies;
  std::vector<Sent> events;
  // Declared last so that the fields its handlers write to are built before it and destroyed after
  // it.
  PageBridge bridge;
};

TEST(PageBridge, AnswersEachCallUnderItsOwnIdWithTheJsonOfTheOutcome) {
  const struct {
    const char* what;
    tracker::CommandResult answer;
    Reply expected;
  } cases[] = {
      {"a result", std::string(R"({"linked":false})"), {7, true, R"({"linked":false})"}},
      {"null", tracker::null_answer(), {7, true, "null"}},
      {"a failure, as a JSON string", tracker::command_failure("Couldn't \"save\""),
       {7, false, R"("Couldn't \"save\"")"}},
      {"a plug-in failure, as its object",
       tl::unexpected(tracker::CommandError{"x", R"({"kind":"in_use","message":"x"})"}),
       {7, false, R"({"kind":"in_use","message":"x"})"}},
  };
  // A fresh Page for each case, so calls and replies hold only this case's single invoke with id
  // 7.
  for (const auto& c : cases) {
    Page page("main");
    page.answer = c.answer;
    page.bridge.invoke(7, "get_status", "{}");
    EXPECT_EQ(page.calls, std::vector<std::string>{"get_status {}"}) << c.what;
    EXPECT_EQ(page.replies, std::vector<Reply>{c.expected}) << c.what;
  }
}

TEST(PageBridge, AnAnswerThatComesAfterThePageIsGoneGoesNowhere) {
  auto page = std::make_unique<Page>("popup");
  page->hold = true;
  page->bridge.invoke(1, "get_games", "{}");
  // Moving the responder out lets it outlive the Page. The test passes as long as calling it after
  // reset does nothing harmful.
  tracker::Responder late = std::move(page->held);
  page.reset();
  late(tracker::null_answer());  // must not touch the destroyed bridge
}

TEST(PageBridge, APageGetsOnlyTheEventsItListensTo) {
  Page page("tray");
  // Nothing is listened to yet, so `send_event` returns false and the page records nothing.
  EXPECT_FALSE(page.bridge.send_event("status", "{}"));
  page.bridge.listen("status");
  page.bridge.listen("update");
  EXPECT_TRUE(page.bridge.send_event("status", R"({"queued":1})"));
  // Listening to other names does not let an unlistened one through.
  EXPECT_FALSE(page.bridge.send_event("tray-notice", "null"));
  page.bridge.unlisten("status");
  EXPECT_FALSE(page.bridge.send_event("status", "{}"));
  EXPECT_TRUE(page.bridge.send_event("update", "{}"));
  EXPECT_EQ(page.events, (std::vector<Sent>{{"status", R"({"queued":1})"}, {"update", "{}"}}));
}

TEST(PageBridge, FrameworkCommandsFollowTheGrantOfThePagesWindow) {
  // The configuration's grant covers the three windows of the tracker and no other.
  for (const char* label : {"main", "tray", "popup"}) {
    Page page(label);
    page.bridge.listen("status");
    page.bridge.open_url("https://quobe.app/dashboard");
    EXPECT_TRUE(page.bridge.listens_to("status")) << label;
    EXPECT_EQ(page.opened.size(), 1u) << label;
  }
  // A label outside the grant: both `listen` and `open_url` are ignored.
  Page stranger("devtools");
  stranger.bridge.listen("status");
  stranger.bridge.open_url("https://quobe.app/dashboard");
  EXPECT_FALSE(stranger.bridge.listens_to("status"));
  EXPECT_TRUE(stranger.opened.empty());
}

TEST(PageBridge, OpensWebPagesOnly) {
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://quobe.app/jobs/42", true},
      {"HTTPS://quobe.app/map?follow=me", true},
      {"http://quobe.app/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"https://", false},
      {"quobe://app/index.html", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Page page("main");
    page.bridge.open_url(QString::fromUtf8(c.url));
    EXPECT_EQ(!page.opened.empty(), c.opened) << c.url;
  }
}

}  // namespace
}  // namespace quobe::desktop
