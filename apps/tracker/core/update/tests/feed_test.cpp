// The Linux updater facility against a feed on 127.0.0.1, with packages signed at test time by the
// minisign tool and installed into a made-up install tree.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// Stands in for the tracker: started as <root>/current/bin/quobe, it writes into <root>/started.txt
// the version folder it was started from and then its arguments, one per line.
constexpr std::string_view recorder =
    "#!/bin/sh\n"
    "root=\"$(dirname \"$(dirname \"$(dirname \"$0\")\")\")\"\n"
    "{ basename \"$(readlink -f \"$(dirname \"$0\")/..\")\"; for a in \"$@\"; do echo \"$a\"; done; }"
    " > \"$root/started.tmp\"\n"
    "mv \"$root/started.tmp\" \"$root/started.txt\"\n";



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
        .exit = [this](int code) { exits_.push_back(code); },
        .max_package_bytes = max_package_bytes_,
        .manifest_time_limit = std::chrono::seconds(60),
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
  // Offers 0.8.0 with this package, signed by `signer` with that trusted comment.
  void publish(const std::string& package, const test::MinisignKeys& signer, ScriptedReply reply,
               const std::string& trusted_comment = test::signed_for("0.8.0")) {
    service_.set_reply("GET", std::string(feed_path),
                       ScriptedReply(200, manifest("0.8.0", nullptr, signer.sign(package, trusted_comment))));
    service_.set_reply("GET", std::string(package_path), reply);
  }
  void publish(const std::string& package) { publish(package, keys_, ScriptedReply(200, package)); }

  std::string good_package() const {
    return make_package({{"bin/quobe", std::string(recorder), Kind::file, 0755}, {"share/quobe/notes.txt", "0.8.0"}});
  }

  // check_update and then install_update, as the pages call them.
  tl::expected<void, std::string> check_and_install() {
    auto facility = updater();
    const UpdateInfo found = block_on(check_update(updates_, facility, events_.listener()));
    EXPECT_EQ(state_name(found.state), "available");
    events_.clear();
    return block_on(install_update(updates_, facility, [] { return false; }, events_.listener()));
  }

  // The new program's report; "" when it did not come within ten seconds. It is another process, so
  // there is no clock to drive: this waits for its file.
  std::string started() const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(root() / "started.txt") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
    return read_file(root() / "started.txt");
  }

  const fs::path& root() const { return root_.path(); }

  WebService service_;
  HttpClient client_ = build_http_client(api_client_settings()).value();
  test::MinisignKeys keys_;
  TempFolder root_;
  tl::expected<InstallPlace, std::string> install_ = InstallPlace{root(), "0.7.1"};
  std::vector<int> exits_;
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
  // The new copy knows which one it replaces: it waits for that one to end.
  EXPECT_EQ(started(), fmt::format("0.8.0\n--replacing={}\n--autostart\ntwo words\n", platform::current_process_id()));
  EXPECT_THAT(exits_, ElementsAre(0));
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.8.0");
  EXPECT_EQ(read_file(root() / "current/share/quobe/notes.txt"), "0.8.0");
  EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.7.1", "0.8.0"));
  EXPECT_EQ(read_file(root() / "versions/0.7.1/bin/quobe"), recorder);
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
  };
  const std::vector<Case> cases{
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
       "couldn't start " + (root() / "current/bin/quobe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    publish(c.package, *c.signer, c.reply, c.trusted_comment);
    const auto installed = check_and_install();
    ASSERT_FALSE(installed);
    EXPECT_THAT(installed.error(), StartsWith("The update couldn't be installed: " + c.error));
    const std::vector<std::string> events = events_.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), payload(fmt::format(R"("state":"failed","message":{})", nlohmann::json(installed.error()).dump())));
    EXPECT_EQ(events.size() >= 2 && events[events.size() - 2] == payload(R"("state":"installing")"),
              c.reached_installing);
    EXPECT_THAT(exits_, IsEmpty());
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
// time limits end the check and the install, with the words of each.
TEST_F(FeedTest, ATrickleEndsTheCheckAndTheInstallAtTheirLimits) {
  FeedSettings slow = settings();
  slow.endpoints = {service_.base() + std::string(feed_path)};
  slow.manifest_time_limit = std::chrono::seconds(1);
  service_.set_reply("GET", std::string(feed_path),
                     ScriptedReply(200, manifest("0.8.0", nullptr, "sig")).trickled(1, 200ms));
  const UpdateInfo checked = block_on(check_update(updates_, std::make_shared<FeedUpdater>(slow), events_.listener()));
  EXPECT_EQ(json_of(checked),
            payload(R"("state":"failed","message":"Couldn't check for updates: the update feed didn't send its answer within 1 s")"));

  // 1 s, and a second for the 20000 bytes at most that the package may have, announced or not.
  const std::string package = good_package();
  ASSERT_LT(package.size(), 20000u);
  max_package_bytes_ = 20000;
  package_time_limit_ = std::chrono::seconds(1);
  package_bytes_per_second_ = 20000;
  updates_ = std::make_shared<Updates>();
  publish(package, keys_, ScriptedReply(200, package).trickled(1, 200ms));
  const auto installed = check_and_install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "The update couldn't be installed: the download took longer than the 2 s allowed");
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.7.1");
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
  EXPECT_THAT(names_in(root() / "versions"), UnorderedElementsAre("0.6.0", "0.7.1", "0.8.0"));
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

}  // namespace
}  // namespace quobe::tracker
