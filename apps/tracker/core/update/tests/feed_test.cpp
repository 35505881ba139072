// The Linux updater facility against a feed on 127.0.0.1, with packages signed at test time by the
// minisign tool and installed into a made-up install tree.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quobe/platform/programs.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/feed_updater.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/update.hpp"
#include "update_fixture.hpp"

namespace quobe::tracker {

void PrintTo(const SwitchOutcome& outcome, std::ostream* out) {
  *out << "{kind " << static_cast<int>(outcome.kind) << ", \"" << outcome.failure << "\"}";
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = test::PackageEntry::Kind;
using quobe::test::read_file;
using quobe::test::TempFolder;
using quobe::test::write_file;
using quobe::test::ScriptedReply;
using quobe::test::WebService;
using test::make_package;
using test::json_of;
using test::payload;
using test::names_in;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr std::string_view feed_path = "/api/v1/tracker/updates";
constexpr std::string_view old_feed_path = "/api/tracker/updates";
constexpr std::string_view package_path = "/packages/quobe-0.8.0.tar.gz";

// Stands in for the tracker: started as <root>/versions/<version>/bin/quobe, it writes into
// <root>/started.txt the path it was started by (from the root), what `current` led to then, and
// its arguments, one per line.
constexpr std::string_view recorder =
    "#!/bin/sh\n"
    "root=\"$(dirname \"$(dirname \"$(dirname \"$(dirname \"$0\")\")\")\")\"\n"
    "{ echo \"${0#$root/}\"; readlink \"$root/current\"; for a in \"$@\"; do echo \"$a\"; done; }"
    " > \"$root/started.tmp\"\n"
    "mv \"$root/started.tmp\" \"$root/started.txt\"\n";

// What the real program does once it has stayed up: `current` leads to its own version.
constexpr std::string_view makes_itself_current =
    "ln -s \"versions/$(basename \"$(dirname \"$(dirname \"$0\")\")\")\" \"$root/current.new\"\n"
    "mv -T \"$root/current.new\" \"$root/current\"\n";

// Stands in for a new version that runs: it reports as the recorder does, makes itself current,
// then says that it runs (its process id in <root>/pid.txt, which the fixture takes for the word the
// start-sign channel hears) and stays until the test's tree goes. `kept_silent` does neither (<root>/
// quiet.txt holds its id instead), as a new version that hangs on its way up.
std::string new_version(bool kept_silent = false) {
  const std::string report = kept_silent ? "quiet" : "pid";
  return fmt::format(
      "{}{}"
      "echo $$ > \"$root/{}.tmp\"\n"
      "mv \"$root/{}.tmp\" \"$root/{}.txt\"\n"
      "i=0; while [ -d \"$root\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n",
      recorder, kept_silent ? "" : makes_itself_current, report, report, report);
}

// A new version that ends at once, as one that misses a library on this machine does.
constexpr std::string_view ends_at_once = "#!/bin/sh\nexit 127\n";

const SwitchOutcome runs{SwitchOutcome::Kind::runs, {}};

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "versions/0.7.1/bin");
    write_file(root() / "versions/0.7.1/bin/quobe", recorder);
    fs::permissions(root() / "versions/0.7.1/bin/quobe", fs::perms(0755));
    ASSERT_TRUE(switch_current(root(), "0.7.1"));
  }

  FeedSettings settings() {
    return FeedSettings{
        .endpoints = {service_.base() + std::string(feed_path), service_.base() + std::string(old_feed_path)},
        .pubkey = keys_.pubkey(),
        .current_version = "0.7.1",
        .client = client_,
        .install = install_,
        .arguments = {"--autostart", "two words"},
        .hand_over = can_hand_over_ ? std::function<void(std::shared_ptr<PendingSwitch>)>(
                                          [this](std::shared_ptr<PendingSwitch> pending) { handed_.push_back(std::move(pending)); })
                                    : nullptr,
        .log = [this](std::string_view line) { log_.emplace_back(line); },
        .clock = clock_,
        .start_time_limit = std::chrono::seconds(40),
        .max_package_bytes = max_package_bytes_,
        .manifest_time_limit = manifest_time_limit_,
        .package_time_limit = package_time_limit_,
        .package_bytes_per_second = package_bytes_per_second_,
    };
  }
  std::shared_ptr<FeedUpdater> updater() { return std::make_shared<FeedUpdater>(settings()); }

  // A manifest that offers `version` with the package served at package_path.
  std::string manifest(std::string_view version, const nlohmann::json& notes, std::string_view signature) const {
    nlohmann::json m{{"version", version}, {"notes", notes}};
    m["platforms"][std::string(platform_key)] = {{"url", service_.base() + std::string(package_path)},
                                                 {"signature", signature}};
    m["platforms"]["windows-x86_64"] = {{"url", "https://quobe.test/setup.exe"}, {"signature", "x"}};
    return m.dump();
  }
  // Offers `version` (0.8.0 unless given) with this package, signed by `signer` with that trusted
  // comment.
  void publish(const std::string& package, const test::MinisignKeys& signer, ScriptedReply reply,
               const std::string& trusted_comment = test::signed_for("0.8.0"), std::string_view version = "0.8.0") {
    service_.set_reply("GET", std::string(feed_path),
                       ScriptedReply(200, manifest(version, nullptr, signer.sign(package, trusted_comment))));
    service_.set_reply("GET", std::string(package_path), reply);
  }
  void publish(const std::string& package) { publish(package, keys_, ScriptedReply(200, package)); }

  std::string good_package() const {
    return make_package({{"bin/quobe", new_version(), Kind::file, 0755}, {"share/quobe/notes.txt", "0.8.0"}});
  }

  // check_update and then install_update, as the pages call them.
  tl::expected<void, std::string> check_and_install() {
    auto facility = updater();
    const UpdateInfo found = block_on(check_update(updates_, facility, events_.listener()));
    EXPECT_EQ(state_name(found.state), "available");
    events_.clear();
    return block_on(install_update(updates_, facility, [] { return false; }, events_.listener()));
  }

  // check_and_install, which must end by itself within `deadline`: one that no time limit ends fails
  // here, with the reason, instead of holding the test until CTest's time-out (the feed is stopped
  // then, which ends the download), and gives nothing.
  std::optional<tl::expected<void, std::string>> check_and_install_within(std::chrono::seconds deadline) {
    auto running = std::async(std::launch::async, [this] { return check_and_install(); });
    if (running.wait_for(deadline) == std::future_status::ready) return running.get();
    ADD_FAILURE() << "the install didn't end within " << deadline.count() << " s: no time limit ended its download";
    service_.stop();
    running.wait();
    return std::nullopt;
  }

  // What a file says once it is there ("" when it did not come within ten seconds). It is written by
  // another process, so there is no clock to drive: this waits for it.
  std::string when_written(const fs::path& file) const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    return read_file(file);
  }

  // Whether a process said that it runs, as the new version's stand-in says it.
  std::function<bool(long)> said_so() const {
    return [root = root()](long process) { return read_file(root / "pid.txt") == fmt::format("{}\n", process); };
  }

  // Installs a new version that hangs on its way up, watched on `manual`: its process id once it
  // runs, "" when the install or its start failed.
  std::string install_silent_version(const std::shared_ptr<platform::ManualClock>& manual) {
    clock_ = manual;
    publish(make_package({{"bin/quobe", new_version(true), Kind::file, 0755}}));
    const auto installed = check_and_install();
    if (!installed || handed_.size() != 1) return {};
    return when_written(root() / "quiet.txt");
  }

  // The new program's report; "" when it did not come within ten seconds.
  std::string started() const { return when_written(root() / "started.txt"); }

  const fs::path& root() const { return root_.path(); }

  WebService service_;
  HttpClient client_ = build_http_client(api_client_settings()).value();
  test::MinisignKeys keys_;
  TempFolder root_;
  tl::expected<InstallPlace, std::string> install_ = InstallPlace{root(), "0.7.1"};
  // The new versions that installs handed over, in order.
  std::vector<std::shared_ptr<PendingSwitch>> handed_;
  bool can_hand_over_ = true;
  std::vector<std::string> log_;
  std::shared_ptr<platform::Clock> clock_ = std::make_shared<platform::RealClock>();
  std::chrono::seconds manifest_time_limit_{60};
  std::uint64_t max_package_bytes_ = std::uint64_t{256} << 20;
  std::chrono::seconds package_time_limit_{60};
  std::uint64_t package_bytes_per_second_ = 32 * 1024;
  std::shared_ptr<Updates> updates_ = std::make_shared<Updates>();
  test::EventLog events_;
};

TEST_F(FeedTest, OffersOnlyAVersionNewerThanTheRunningOne) {
  struct Case {
    std::string version;
    bool offered;
  };
  for (const Case& c : {Case{"0.7.1", false}, Case{"0.7.0", false}, Case{"0.7.1-rc.2", false},
                        Case{"0.7.1+linux", false}, Case{"0.7.2-beta.1", true}, Case{"0.8.0", true},
                        Case{"1.0.0", true}}) {
    service_.set_reply("GET", std::string(feed_path), ScriptedReply(200, manifest(c.version, "Notes", "sig")));
    const auto answer = block_on(updater()->check());
    ASSERT_TRUE(answer) << c.version << ": " << answer.error();
    EXPECT_EQ(answer->has_value(), c.offered) << c.version;
  }
  service_.set_reply("GET", std::string(feed_path), ScriptedReply(200, manifest("0.8.0", "  Notes\n", "sig")));
  const auto answer = block_on(updater()->check());
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, (UpdateOffer{"0.8.0", "  Notes\n", service_.base() + std::string(package_path), "sig"}));
}

TEST_F(FeedTest, AsksTheFeedAddressesInTheirOrder) {
  service_.set_reply("GET", std::string(old_feed_path), ScriptedReply(200, manifest("0.8.0", nullptr, "sig")));
  const auto answer = block_on(updater()->check());
  ASSERT_TRUE(answer && answer->has_value());
  const auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, feed_path);  // answered 404
  EXPECT_EQ(requests[1].path, old_feed_path);
  EXPECT_EQ(requests[0].header("User-Agent"), "Quobe/0.7.1");

  // The first address that answers decides.
  service_.set_reply("GET", std::string(feed_path), ScriptedReply(200, manifest("0.7.1", nullptr, "sig")));
  ASSERT_TRUE(block_on(updater()->check()));
  EXPECT_EQ(service_.requests().size(), 3u);
}

TEST_F(FeedTest, AFailedCheckSaysWhatWentWrongAtTheLastAddress) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string error;
  };
  nlohmann::json no_package{{"version", "0.8.0"}, {"platforms", {{"windows-x86_64", {{"url", "x"}, {"signature", "y"}}}}}};
  nlohmann::json no_signature{{"version", "0.8.0"},
                              {"platforms", {{std::string(platform_key), {{"url", "https://quobe.test/p"}}}}}};
  const auto with_package = [](std::string_view url, std::string_view signature) {
    return nlohmann::json{{"version", "0.8.0"},
                          {"platforms", {{std::string(platform_key), {{"url", url}, {"signature", signature}}}}}}
        .dump();
  };
  const std::vector<Case> cases{
      {"nothing there", ScriptedReply(404, "{}"), "the update feed answered with status: 404 Not Found"},
      {"a server error", ScriptedReply(503, "{}"), "the update feed answered with status: 503 Service Unavailable"},
      {"no manifest", ScriptedReply::garbage(), "the update feed's answer isn't an update manifest"},
      {"a list", ScriptedReply(200, "[]"), "the update feed's answer isn't an update manifest"},
      {"no version", ScriptedReply(200, R"({"notes":"x"})"), "the update feed's manifest names no version"},
      {"a bad version", ScriptedReply(200, R"({"version":"v0.8"})"),
       "the update feed's version \"v0.8\" isn't a version number"},
      {"notes of another kind", ScriptedReply(200, R"({"version":"0.8.0","notes":["x"]})"),
       "the update feed's release notes aren't a text"},
      {"no package for Linux", ScriptedReply(200, no_package.dump()),
       "the update feed offers version 0.8.0 with no package for linux-x86_64"},
      {"no signature", ScriptedReply(200, no_signature.dump()),
       "the update feed's package for linux-x86_64 lacks its address or its signature"},
      // Empty texts are none either: said at the check, not as a signature that fails later.
      {"an empty address", ScriptedReply(200, with_package("", "sig")),
       "the update feed's package for linux-x86_64 lacks its address or its signature"},
      {"an empty signature", ScriptedReply(200, with_package("https://quobe.test/p", "")),
       "the update feed's package for linux-x86_64 lacks its address or its signature"},
      // It was reached: what came is no manifest.
      {"an answer too large", ScriptedReply(200, std::string((1 << 20) + 1, ' ')),
       "the update feed's answer is larger than the 1 MiB an update manifest may be"},
      {"an answer growing too large", ScriptedReply(200, std::string((1 << 20) + 1, ' ')).chunked(65536),
       "the update feed's answer is larger than the 1 MiB an update manifest may be"},
      {"an answer cut short", ScriptedReply(200, manifest("0.8.0", nullptr, "sig")).cut_short(),
       "the update feed's answer couldn't be read: "},
  };
  for (const Case& c : cases) {
    service_.set_reply("GET", std::string(feed_path), c.reply);
    service_.set_reply("GET", std::string(old_feed_path), c.reply);
    const auto answer = block_on(updater()->check());
    ASSERT_FALSE(answer) << c.name;
    EXPECT_THAT(answer.error(), StartsWith(c.error)) << c.name;
  }

  FeedSettings bad_key = settings();
  bad_key.pubkey = "bm90IGEga2V5";
  const auto unusable = block_on(std::make_shared<FeedUpdater>(bad_key)->check());
  ASSERT_FALSE(unusable);
  EXPECT_THAT(unusable.error(), StartsWith("The update key"));

  service_.stop();
  const auto unreachable = block_on(updater()->check());
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error(), StartsWith("couldn't reach Quobe: "));
}

TEST_F(FeedTest, InstallsTheNewVersionBesideTheOldAndStartsItWithTheSameArguments) {
  const std::string package = good_package();
  publish(package);
  ASSERT_LT(package.size(), DownloadProgress::report_step);

  const auto installed = check_and_install();
  ASSERT_TRUE(installed) << installed.error();
  const std::string size = std::to_string(package.size());
  EXPECT_THAT(events_.events(),
              ElementsAre(payload(R"("state":"downloading","downloaded":0,"total":null)"),
                          payload(fmt::format(R"("state":"downloading","downloaded":{},"total":{})", size, size)),
                          payload(R"("state":"installing")")));
  // Started by its own path, while `current` still leads to the version that runs: a start at
  // login never finds a version that has not run. It knows which copy it replaces: it waits for
  // that one to let go.
  EXPECT_EQ(started(), fmt::format("versions/0.8.0/bin/quobe\nversions/0.7.1\n--replacing={}\n--autostart\ntwo words\n",
                                   platform::current_process_id()));
  EXPECT_EQ(read_file(root() / "versions/0.8.0/share/quobe/notes.txt"), "0.8.0");
  // Handed over; it counts once it has said that it runs, by which time it has made itself current.
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0]->version(), "0.8.0");
  EXPECT_EQ(handed_[0]->watch(said_so()), runs);
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.8.0");
  EXPECT_EQ(read_file(root() / "current/share/quobe/notes.txt"), "0.8.0");
  EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1", "0.8.0"));
  EXPECT_EQ(read_file(root() / "versions/0.7.1/bin/quobe"), recorder);
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(FeedTest, ReportsProgressWithAndWithoutAnAnnouncedSize) {
  // 100000 signed bytes that are no package: the download goes through, the unpacking fails.
  const std::string bytes(100000, 'q');
  const std::string unpack_failure = payload(
      R"("state":"failed","message":"The update couldn't be installed: the package can't be unpacked: )");
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::vector<std::string> progress;
  };
  const std::vector<Case> cases{
      {"a size", ScriptedReply(200, bytes),
       {payload(R"("state":"downloading","downloaded":0,"total":null)"),
        payload(R"("state":"downloading","downloaded":100000,"total":100000)"), payload(R"("state":"installing")")}},
      {"no size", ScriptedReply(200, bytes).chunked(30000),
       {payload(R"("state":"downloading","downloaded":0,"total":null)"), payload(R"("state":"installing")")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    publish(bytes, keys_, c.reply);
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    std::vector<std::string> events = events_.events();
    ASSERT_EQ(events.size(), c.progress.size() + 1);
    EXPECT_THAT(events.back(), StartsWith(unpack_failure.substr(0, unpack_failure.size() - 1)));
    events.pop_back();
    EXPECT_EQ(events, c.progress);
  }
}

TEST_F(FeedTest, AFailedInstallLeavesTheRunningVersionSwitchedIn) {
  test::MinisignKeys stranger;
  const std::string good = good_package();
  const std::string escaping =
      make_package({{"bin/quobe", std::string(recorder), Kind::file, 0755}, {"../../escaped", "x"}});
  const std::string unstartable =
      make_package({{"bin/quobe", "#!/nonexistent/interpreter\n", Kind::file, 0755}});
  struct Case {
    std::string name;
    std::string package;
    const test::MinisignKeys* signer;
    ScriptedReply reply;
    std::string error;
    bool reached_installing = true;
    std::string trusted_comment = test::signed_for("0.8.0");
    std::string offered = "0.8.0";
  };
  const std::vector<Case> cases{
      // The version signed for only begins the one on offer: no match either.
      {"a package signed for the start of the version on offer", good, &keys_, ScriptedReply(200, good),
       "the package was signed for version 0.8, not for the version 0.8.0 on offer", true, test::signed_for("0.8")},
      {"a package signed for a version that the one on offer begins with", good, &keys_, ScriptedReply(200, good),
       "the package was signed for version 1.2.3, not for the version 1.2.30 on offer", true,
       test::signed_for("1.2.3"), "1.2.30"},
      // An old build, genuinely signed in its day, offered as a newer version.
      {"a package signed for another version", good, &keys_, ScriptedReply(200, good),
       "the package was signed for version 0.7.0, not for the version 0.8.0 on offer", true,
       test::signed_for("0.7.0")},
      {"a package signed for no version", good, &keys_, ScriptedReply(200, good),
       "the package's signature names no version, so it can't be installed as version 0.8.0", true,
       "timestamp:1767225600\tfile:quobe-0.8.0-linux-x86_64.tar.gz"},
      {"a package that isn't there", good, &keys_, ScriptedReply(404, "missing"),
       "Download request failed with status: 404 Not Found", false},
      {"a signature over other bytes", good, &keys_, ScriptedReply(200, good + "tampered"),
       "the package's signature doesn't match the package"},
      {"a signature by another key", good, &stranger, ScriptedReply(200, good),
       "the package was signed with another key (key id "},
      {"a body larger than announced", good, &keys_,
       ScriptedReply(200, good).chunked(64).with_header("Content-Length", "100"),
       "the server sent more than the 100 bytes it announced", false},
      {"a body cut short", good, &keys_, ScriptedReply(200, good).cut_short(), "", false},
      {"an entry that leaves its folder", escaping, &keys_, ScriptedReply(200, escaping),
       "the package's entry \"../../escaped\" leads out of its folder"},
      {"a new version that can't start", unstartable, &keys_, ScriptedReply(200, unstartable),
       "couldn't start " + (root() / "versions/0.8.0/bin/quobe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    publish(c.package, *c.signer, c.reply, c.trusted_comment, c.offered);
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), StartsWith("The update couldn't be installed: " + c.error));
    const std::vector<std::string> events = events_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), payload(fmt::format(R"("state":"failed","message":{})", nlohmann::json(installed.error()).dump())));
    EXPECT_EQ(events.size() >= 2 && events[events.size() - 2] == payload(R"("state":"installing")"),
              c.reached_installing);
    EXPECT_THAT(handed_, IsEmpty());
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1"));
    EXPECT_FALSE(fs::exists(root().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(root() / "started.txt"));
  }
}

TEST_F(FeedTest, ADownloadNeverGrowsPastTheHardCap) {
  max_package_bytes_ = 1000;
  const std::string big(5000, 'b');
  struct Case {
    ScriptedReply reply;
    std::string error;
  };
  for (const Case& c : {Case{ScriptedReply(200, big).chunked(100), "the download went past the 1000 bytes allowed"},
                        Case{ScriptedReply(200, big), "the server announced 5000 bytes, more than the 1000 allowed"}}) {
    updates_ = std::make_shared<Updates>();
    publish(big, keys_, c.reply);
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The update couldn't be installed: " + c.error);
  }
}

// A feed or a package server that sends a byte now and then never trips the low-speed check; the
// time limits end the check and the install, with the words of each. The check's limit holds for
// both of the feed's addresses together; a package's grows only with the bytes that came, whatever
// length was announced. Each install ends within the test's own deadline, and leaves the state
// free for the next check.
TEST_F(FeedTest, ATrickleEndsTheCheckAndTheInstallAtTheirLimits) {
  manifest_time_limit_ = std::chrono::seconds(1);
  const ScriptedReply trickle = ScriptedReply(200, manifest("0.8.0", nullptr, "sig")).trickled(1, 200ms);
  service_.set_reply("GET", std::string(feed_path), trickle);
  service_.set_reply("GET", std::string(old_feed_path), trickle);
  const UpdateInfo checked = block_on(check_update(updates_, updater(), events_.listener()));
  EXPECT_EQ(json_of(checked),
            payload(R"("state":"failed","message":"Couldn't check for updates: the update feed didn't send its answer within 1 s")"));
  // The first address took all the time there was: the second got none.
  EXPECT_THAT(service_.requests("GET", std::string(old_feed_path)), IsEmpty());
  manifest_time_limit_ = std::chrono::seconds(60);

  // 1 s, and a second for every 20000 bytes that came; the cap (256 MiB) or a length announced
  // gives no more.
  package_time_limit_ = std::chrono::seconds(1);
  package_bytes_per_second_ = 20000;
  const std::string package = good_package();
  struct Case {
    std::string name;
    ScriptedReply reply;
  };
  const std::vector<Case> cases{
      {"no length", ScriptedReply(200, package).trickled(1, 200ms)},
      {"a length far beyond the package",
       ScriptedReply(200, package).trickled(1, 200ms).with_header("Content-Length", "200000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    publish(package, keys_, c.reply);
    const auto ended = check_and_install_within(30s);
    ASSERT_TRUE(ended);
    const auto& installed = *ended;
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "The update couldn't be installed: the download took longer than the 2 s allowed");
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
    // Nothing is left busy: the next check runs.
    service_.set_reply("GET", std::string(feed_path), ScriptedReply(200, manifest("0.7.1", nullptr, "sig")));
    EXPECT_EQ(json_of(block_on(check_update(updates_, updater(), events_.listener()))),
              payload(R"("state":"up_to_date")"));
  }
}

// The check's time limit holds for both of the feed's addresses together: when the first fails
// after it took most of the time, the second gets only what is left, not the whole limit again.
TEST_F(FeedTest, TheSecondAddressGetsWhatTheFirstLeftOfTheTime) {
  auto manual = std::make_shared<platform::ManualClock>();
  clock_ = manual;
  service_.set_reply("GET", std::string(feed_path), ScriptedReply(503, "{}").held());
  service_.set_reply("GET", std::string(old_feed_path),
                     ScriptedReply(200, manifest("0.8.0", nullptr, "sig")).trickled(1, 200ms));
  auto checking = std::async(std::launch::async, [this] { return block_on(updater()->check()); });
  ASSERT_TRUE(service_.wait_for_held(1));
  manual->advance(59s);
  service_.release_held();
  if (checking.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << "the second address got more than the second that was left";
    service_.stop();
  }
  const auto answer = checking.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the update feed didn't send its answer within 60 s");
  EXPECT_THAT(service_.requests("GET", std::string(old_feed_path)), ::testing::SizeIs(1));
}

// A copy that cannot install an update says so before the download, not after it.
TEST_F(FeedTest, ACopyThatCannotUpdateItselfSaysSoBeforeDownloading) {
  publish(good_package());
  install_ = tl::unexpected(std::string("this copy of Quobe (/usr/bin/quobe) isn't installed in a folder that it can update; "
                                        "install the new version by hand"));
  const auto elsewhere = check_and_install();
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error(), "The update couldn't be installed: " + install_.error());
  EXPECT_THAT(service_.requests("GET", std::string(package_path)), IsEmpty());

  // Nothing could watch the new version start (the shell found no place for its channel).
  install_ = InstallPlace{root(), "0.7.1"};
  can_hand_over_ = false;
  updates_ = std::make_shared<Updates>();
  const auto unwatched = check_and_install();
  ASSERT_FALSE(unwatched);
  EXPECT_EQ(unwatched.error(), "The update couldn't be installed: this copy of Quobe can't watch a new version start, "
                               "so it can't install one; restart Quobe and try again");
  EXPECT_THAT(service_.requests("GET", std::string(package_path)), IsEmpty());
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
  can_hand_over_ = true;

  install_ = InstallPlace{root(), "0.7.1"};
  updates_ = std::make_shared<Updates>();
  quobe::test::AsOrdinaryUser user;
  if (!user.ordinary()) GTEST_SKIP() << "cannot take an ordinary user's rights here";
  const auto read_only = check_and_install();
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), fmt::format("The update couldn't be installed: Quobe can't change its install folder {} "
                                           "(Permission denied); install the new version by hand or make the folder "
                                           "writable for your user",
                                           root().string()));
  EXPECT_THAT(service_.requests("GET", std::string(package_path)), IsEmpty());
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
}

// The version that runs is not always the one `current` points at (a copy started from its own
// folder, or one left running when `current` was moved back): its folder stays.
TEST_F(FeedTest, CleaningUpKeepsTheVersionThatRuns) {
  for (const char* version : {"0.5.0", "0.6.0"}) {
    fs::create_directories(root() / "versions" / version / "bin");
    write_file(root() / "versions" / version / "bin/quobe", recorder);
  }
  install_ = InstallPlace{root(), "0.6.0"};
  publish(good_package());
  ASSERT_TRUE(check_and_install());
  ASSERT_EQ(handed_.size(), 1u);
  ASSERT_EQ(handed_[0]->watch(said_so()), runs);
  EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.6.0", "0.7.1", "0.8.0"));
}

// A new version that ends at once (a library missing on this machine), ends later on its way up (a
// crash, Qt that can't load its platform plug-in) or says nothing while it runs: it is ended,
// `current` goes back to the copy that installed it, the log says so and the card will, and that
// version is never installed again, by this copy or after a restart; a check that the player asks
// for says why. A newer one is offered.
TEST_F(FeedTest, ANewVersionThatDoesNotStartIsTakenBack) {
  auto manual = std::make_shared<platform::ManualClock>();
  struct Case {
    std::string name;
    std::string program;
    bool silent;
    std::string why;
  };
  const std::vector<Case> cases{
      {"it ends at once", std::string(ends_at_once), false, "it ended with status 127"},
      {"it aborts on its way up", fmt::format("{}sleep 0.3\nkill -ABRT $$\n", recorder), false,
       "it was ended by signal 6"},
      {"it crashes on its way up", fmt::format("{}sleep 0.3\nkill -SEGV $$\n", recorder), false,
       "it was ended by signal 11"},
      // It had stayed up long enough and made itself current; its word is never heard.
      {"it crashes once it is current", fmt::format("{}{}sleep 0.3\nkill -SEGV $$\n", recorder, makes_itself_current),
       false, "it was ended by signal 11"},
      {"it says nothing", new_version(true), true, "it gave no sign of running within 40 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "did-not-start");
    fs::remove(root() / "started.txt");
    log_.clear();
    handed_.clear();
    updates_ = std::make_shared<Updates>();
    clock_ = c.silent ? std::shared_ptr<platform::Clock>(manual) : std::make_shared<platform::RealClock>();
    const std::string package = make_package({{"bin/quobe", c.program, Kind::file, 0755}});
    publish(package);
    auto facility = updater();
    ASSERT_TRUE(check_and_install());
    ASSERT_EQ(handed_.size(), 1u);
    auto watching = std::async(std::launch::async, [&] { return handed_[0]->watch(said_so()); });
    std::optional<platform::Process> quiet;
    if (c.silent) {
      const std::string id = when_written(root() / "quiet.txt");
      ASSERT_FALSE(id.empty());
      auto opened = platform::Process::open(std::stol(id));
      ASSERT_TRUE(opened) << opened.error();
      quiet.emplace(std::move(*opened));
      // Its time to say so runs out.
      ASSERT_TRUE(manual->wait_for_sleepers(1));
      manual->advance(40s);
    }
    const SwitchOutcome watched = watching.get();
    const std::string what = fmt::format("0.8.0 didn't start ({}), so Quobe stays on 0.7.1 and won't offer 0.8.0 again", c.why);
    EXPECT_EQ(watched, (SwitchOutcome{SwitchOutcome::Kind::taken_back, "version " + what}));
    EXPECT_THAT(log_, ElementsAre("Version " + what));
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1"));
    EXPECT_EQ(read_file(root() / "did-not-start"), "0.8.0\n");
    if (quiet) {
      // Ended: a new copy that was only slow must not work beside this one once it runs again.
      EXPECT_FALSE(quiet->running());
    }

    // Nor is the update that the earlier check found installed a second time.
    const std::size_t fetched = service_.requests("GET", std::string(package_path)).size();
    const auto again = block_on(install_update(updates_, facility, [] { return false; }, events_.listener()));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), std::string(install_failed_prefix) +
                                 "version 0.8.0 didn't start on this computer before, so Quobe won't install it again");
    EXPECT_EQ(service_.requests("GET", std::string(package_path)).size(), fetched);
    // This copy runs again from its start: its update state begins anew.
    updates_ = std::make_shared<Updates>();
    const std::string passed_over = payload(
        R"("state":"failed","message":"Version 0.8.0 didn't start on this computer, so Quobe won't install it again.")");
    EXPECT_EQ(json_of(block_on(check_update(updates_, facility, events_.listener()))), passed_over);
    EXPECT_EQ(json_of(block_on(check_update(updates_, updater(), events_.listener()))), passed_over) << "restarted";
    publish(package, keys_, ScriptedReply(200, package), test::signed_for("0.8.1"), "0.8.1");
    EXPECT_EQ(state_name(block_on(check_update(updates_, updater(), events_.listener())).state), "available");
  }
}

// A new version that ends with status 0 before it has said that it runs was asked to end (a logout,
// the player's Quit in its first seconds) or found a later launch holding the lock and handed its
// arguments over: it may well run, so it is not noted and the card says nothing; `current` goes
// back all the same (it may have switched it) and the copy that waited runs its own version again.
TEST_F(FeedTest, ANewVersionThatEndsWithStatusZeroIsNotHeldAgainstIt) {
  struct Case {
    std::string name;
    std::string program;
  };
  const std::vector<Case> cases{
      {"it ends on its way up", fmt::format("{}exit 0\n", recorder)},
      {"it ends once it is current", fmt::format("{}{}exit 0\n", recorder, makes_itself_current)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "started.txt");
    log_.clear();
    handed_.clear();
    updates_ = std::make_shared<Updates>();
    const std::string package = make_package({{"bin/quobe", c.program, Kind::file, 0755}});
    publish(package);
    ASSERT_TRUE(check_and_install());
    ASSERT_EQ(handed_.size(), 1u);
    const SwitchOutcome watched = handed_[0]->watch(said_so());
    EXPECT_EQ(watched, (SwitchOutcome{SwitchOutcome::Kind::ended, {}}));
    EXPECT_THAT(log_, ElementsAre("Version 0.8.0 ended before it had fully started, so Quobe stays on 0.7.1"));
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1"));
    EXPECT_FALSE(fs::exists(root() / "did-not-start"));
    EXPECT_EQ(run_again_command(watched, "quobe", {"--autostart"}), (std::vector<std::string>{"quobe", "--autostart"}));
    // Offered and installed again, as any update.
    updates_ = std::make_shared<Updates>();
    ASSERT_TRUE(check_and_install());
    ASSERT_EQ(handed_.size(), 2u);
    EXPECT_EQ(handed_[1]->watch(said_so()).kind, SwitchOutcome::Kind::ended);
  }
}

// A logout while the copy that installed the new version waits for it: the wait ends at once, and
// nothing is taken back, noted or started again. The new version, which still runs, finishes its
// start on its own; `current` leads to the version that ran until it has.
TEST_F(FeedTest, ACopyAskedToEndStopsWaitingAndLeavesAllAsItIs) {
  auto manual = std::make_shared<platform::ManualClock>();
  const std::string id = install_silent_version(manual);
  ASSERT_FALSE(id.empty());
  std::atomic<bool> asked_to_end{false};
  auto watching = std::async(std::launch::async, [&] { return handed_[0]->watch(said_so(), &asked_to_end); });
  ASSERT_TRUE(manual->wait_for_sleepers(1));
  asked_to_end = true;
  manual->advance(50ms);  // its next look, far before the time limit
  const bool stopped_waiting = watching.wait_for(10s) == std::future_status::ready;
  if (!stopped_waiting) manual->advance(40s);  // a wait that goes on ends here rather than hang the test
  ASSERT_TRUE(stopped_waiting);
  const SwitchOutcome watched = watching.get();
  EXPECT_EQ(watched, (SwitchOutcome{SwitchOutcome::Kind::stopped, {}}));
  EXPECT_EQ(run_again_command(watched, "quobe", {}), std::nullopt);
  auto program = platform::Process::open(std::stol(id));
  ASSERT_TRUE(program) << program.error();
  EXPECT_TRUE(program->running());
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
  EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1", "0.8.0"));
  EXPECT_FALSE(fs::exists(root() / "did-not-start"));
  EXPECT_THAT(log_, IsEmpty());
  program->kill();
}

// The new version can't begin before the copy that installed it has let go, which may take long (an
// upload that ends first): its time to say that it runs starts with the wait, not with its start.
TEST_F(FeedTest, TheTimeToSayItRunsStartsWithTheWait) {
  auto manual = std::make_shared<platform::ManualClock>();
  ASSERT_FALSE(install_silent_version(manual).empty());
  manual->advance(10min);  // the old copy lets go
  auto watching = std::async(std::launch::async, [&] { return handed_[0]->watch(said_so()); });
  ASSERT_TRUE(manual->wait_for_sleepers(1)) << "the wait ended at once";
  manual->advance(39s);
  ASSERT_TRUE(manual->wait_for_sleepers(1)) << "the wait ended before its time";
  EXPECT_EQ(watching.wait_for(0s), std::future_status::timeout);
  manual->advance(1s);
  EXPECT_EQ(watching.get().failure,
            "version 0.8.0 didn't start (it gave no sign of running within 40 s), so Quobe stays on 0.7.1 and won't "
            "offer 0.8.0 again");
}

// A new version that made itself current and then crashed, where `current` can't be switched back:
// the log and the card say that `current` still leads to it and why, instead of that all is well.
TEST_F(FeedTest, ARollBackThatCannotMoveCurrentSaysSo) {
  publish(make_package({{"bin/quobe", fmt::format("{}{}sleep 0.3\nkill -SEGV $$\n", recorder, makes_itself_current),
                         Kind::file, 0755}}));
  ASSERT_TRUE(check_and_install());
  ASSERT_EQ(handed_.size(), 1u);
  fs::permissions(root(), fs::perms(0755));
  SwitchOutcome watched;
  {
    quobe::test::AsOrdinaryUser user;
    if (!user.ordinary()) GTEST_SKIP() << "cannot take an ordinary user's rights here";
    watched = handed_[0]->watch(said_so());
  }
  const std::string what = fmt::format(
      "0.8.0 didn't start (it was ended by signal 11), and Quobe couldn't switch back to 0.7.1 (couldn't switch {} to "
      "version 0.7.1: Permission denied), so current still leads to 0.8.0, which the next start runs; Quobe won't "
      "offer 0.8.0 again",
      (root() / "current").string());
  EXPECT_EQ(watched, (SwitchOutcome{SwitchOutcome::Kind::taken_back, "version " + what}));
  EXPECT_THAT(log_, ElementsAre("Version " + what));
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.8.0");
  EXPECT_TRUE(fs::exists(root() / "versions/0.8.0/bin/quobe"));
}

// What the copy that waited does next: it ends once the new version runs or when it was asked to
// end; otherwise it runs its own version again, with the news for the card only when the new one
// didn't start.
TEST(RunAgain, FollowsHowTheWaitEnded) {
  using Outcome = SwitchOutcome::Kind;
  const std::vector<std::string> arguments{"--autostart", "two words"};
  struct Case {
    SwitchOutcome outcome;
    std::optional<std::vector<std::string>> command;
  };
  const std::vector<Case> cases{
      {{Outcome::runs, {}}, std::nullopt},
      {{Outcome::stopped, {}}, std::nullopt},
      {{Outcome::ended, {}}, std::vector<std::string>{"/opt/quobe/current/bin/quobe", "--autostart", "two words"}},
      {{Outcome::taken_back, "version 0.8.0 didn't start"},
       std::vector<std::string>{"/opt/quobe/current/bin/quobe", "--autostart", "two words",
                                "--update-failed=version 0.8.0 didn't start"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_again_command(c.outcome, "/opt/quobe/current/bin/quobe", arguments), c.command)
        << ::testing::PrintToString(c.outcome);
  }
}

// The copy that installed the new version may be held still (a busy machine, a debugger) for
// longer than it waits: the word that came meanwhile counts, and a new version that runs is never
// taken back.
TEST_F(FeedTest, AWordThatCameWhileTheOldCopyWasHeldStillCounts) {
  auto manual = std::make_shared<platform::ManualClock>();
  clock_ = manual;
  publish(good_package());
  ASSERT_TRUE(check_and_install());
  ASSERT_EQ(handed_.size(), 1u);
  ASSERT_FALSE(when_written(root() / "pid.txt").empty());
  manual->advance(10min);
  EXPECT_EQ(handed_[0]->watch(said_so()), runs);
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.8.0");
  EXPECT_FALSE(fs::exists(root() / "did-not-start"));
  EXPECT_THAT(log_, IsEmpty());
  auto program = platform::Process::open(std::stol(read_file(root() / "pid.txt")));
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->running());
}

// `current` as a player may write it by hand: read whatever its spelling, so that a roll-back puts
// it back on the version that ran instead of taking it away.
TEST_F(FeedTest, ACurrentWrittenByHandIsReadAsMeant) {
  const std::string unstartable = make_package({{"bin/quobe", "#!/nonexistent/interpreter\n", Kind::file, 0755}});
  for (const fs::path& spelling : {fs::path("versions/0.7.1/"), fs::path("./versions/0.7.1"),
                                  fs::path("versions/../versions/0.7.1"), root() / "versions/0.7.1",
                                  root() / "versions/0.7.1/"}) {
    SCOPED_TRACE(spelling);
    fs::remove(root() / "current");
    fs::create_directory_symlink(spelling, root() / "current");
    EXPECT_EQ(current_version(root()).value(), "0.7.1");
    updates_ = std::make_shared<Updates>();
    publish(unstartable);
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), HasSubstr("couldn't start"));
    EXPECT_EQ(read_file(root() / "current/bin/quobe"), recorder);
    EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1"));
  }
}

// A `current` or a versions folder that leads out of the install tree: the install is refused with
// words that name it, before a byte is fetched, and nothing is written there or where it leads.
TEST_F(FeedTest, ALinkOutOfTheInstallTreeIsRefusedBeforeDownloading) {
  TempFolder elsewhere;
  fs::create_directories(elsewhere / "versions/0.7.1/bin");
  write_file(elsewhere / "versions/0.7.1/bin/quobe", recorder);
  const fs::path away = fs::canonical(elsewhere.path());
  struct Case {
    std::string name;
    std::function<void()> lay_out;
    std::string why;
  };
  const std::vector<Case> cases{
      {"current",
       [&] {
         fs::remove(root() / "current");
         fs::create_directory_symlink(elsewhere / "versions/0.7.1", root() / "current");
       },
       fmt::format("{}/current leads to {}/versions/0.7.1, not to a version in {}/versions", root().string(),
                   away.string(), root().string())},
      {"versions",
       [&] {
         fs::remove_all(root() / "versions");
         fs::create_directory_symlink(elsewhere / "versions", root() / "versions");
         ASSERT_TRUE(switch_current(root(), "0.7.1"));
       },
       fmt::format("{}/versions leads to {}/versions, outside that folder", root().string(), away.string())},
  };
  publish(good_package());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.lay_out();
    updates_ = std::make_shared<Updates>();
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), fmt::format("The update couldn't be installed: Quobe can't update its install folder "
                                             "{}: {}; set that right or install the new version by hand",
                                             root().string(), c.why));
    EXPECT_THAT(service_.requests("GET", std::string(package_path)), IsEmpty());
    EXPECT_THAT(names_in(elsewhere / "versions"), UnorderedElementsAre("0.7.1"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "current")));
    EXPECT_FALSE(fs::exists(root() / "started.txt"));
  }
}

TEST(ReplacedCopy, IsTakenOutOfTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<long> pid;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases{
      {{"--replacing=4242", "--autostart"}, 4242, {"--autostart"}},
      {{"--autostart"}, std::nullopt, {"--autostart"}},
      {{}, std::nullopt, {}},
      // Not a process: taken out all the same, so that it never reaches the next update.
      {{"--replacing=", "x"}, std::nullopt, {"x"}},
      {{"--replacing=12ab"}, std::nullopt, {}},
      {{"--replacing=-3"}, std::nullopt, {}},
      {{"--replacing=99999999999999999999999"}, std::nullopt, {}},
  };
  for (Case c : cases) {
    EXPECT_EQ(take_replaced_copy(c.arguments), c.pid) << ::testing::PrintToString(c.left);
    EXPECT_EQ(c.arguments, c.left);
  }
}

// The news that a copy which took a new version back gives itself when it runs again: taken out,
// so that it never reaches a later version's start.
TEST(ReplacedCopy, TheNewsOfAFailedUpdateIsTakenOutOfTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> text;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases{
      {{"--autostart", "--update-failed=version 0.8.5 didn't start (it ended with status 127)"},
       "version 0.8.5 didn't start (it ended with status 127)",
       {"--autostart"}},
      {{"--update-failed=a", "--update-failed=b"}, "a", {"--update-failed=b"}},
      {{"--update-failed="}, std::nullopt, {}},
      {{"--autostart"}, std::nullopt, {"--autostart"}},
  };
  for (Case c : cases) {
    EXPECT_EQ(take_update_failure(c.arguments), c.text) << ::testing::PrintToString(c.left);
    EXPECT_EQ(c.arguments, c.left);
  }
}

}  // namespace
}  // namespace quobe::tracker
