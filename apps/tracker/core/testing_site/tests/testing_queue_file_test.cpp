/*
 * Checks how the testing queue looks on disk: the compact text a queue of QueuedCopy serializes
 * to, which texts read_testing_queue accepts or refuses and what its errors say, and what
 * load_testing_queue does at start with each kind of entry found at the queue's path. The reader
 * cases call read_testing_queue on strings directly. The load cases each prepare a fresh folder,
 * load with a Log on a fixed clock, then check the copies returned, the unread flag, whether the
 * file was moved aside and the log text.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/fifo.hpp"
#include "testing_fixture.hpp"

namespace quobe::tracker::test {
namespace {

namespace fs = std::filesystem;

// Compact uploads are spliced into every expected text, so each case compares against exactly what
// the serializer writes for an upload.
const std::string upload_a = json::serialize(job_upload("a"), json::Form::compact);
const std::string upload_b = json::serialize(job_upload("b"), json::Form::compact);

TEST(TestingQueueForm, CompactWithQueuedAtThenUpload) {
  // The two queued_at values differ by one second, so the expected text shows that each record
  // keeps its own time and that order is preserved.
  const std::vector<QueuedCopy> queue{{1767225600, job_upload("a")}, {1767225601, job_upload("b")}};
  EXPECT_EQ(json::serialize(queue, json::Form::compact),
            R"([{"queued_at":1767225600,"upload":)" + upload_a + R"(},{"queued_at":1767225601,"upload":)" +
                upload_b + "}]");
  // An empty queue is written as "[]", the same bytes the copies tests expect once every copy has
  // gone.
  EXPECT_EQ(json::serialize(std::vector<QueuedCopy>{}, json::Form::compact), "[]");
}

TEST(TestingQueueForm, ReaderTakesObjectsInAnyOrderAndPairsButNoBadCopy) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::uint64_t>> queued_at;  // nothing: the whole file is refused
  };
  // A copy may be an object with both keys in any order, with unknown keys skipped, or a pair of
  // queued_at then upload. Any single bad copy, a repeated key, a negative or fractional
  // queued_at, or text after the array refuses the whole file rather than giving part of a queue.
  const Case cases[] = {
      {"keys in order", R"([{"queued_at":5,"upload":)" + upload_a + "}]", {{5}}},
      {"upload first, an unknown key with a nested value skipped",
       R"( [ {"upload":)" + upload_a + R"(,"note":{"x":[1,2]},"queued_at":7} ] )", {{7}}},
      {"pairs and objects mixed", R"([[1,)" + upload_a + R"(],{"queued_at":2,"upload":)" + upload_b + "}]",
       {{1, 2}}},
      {"empty", "[]", {{}}},
      {"a copy without queued_at", R"([[1,)" + upload_a + R"(],{"upload":)" + upload_b + "}]", std::nullopt},
      {"a copy without upload", R"([{"queued_at":1}])", std::nullopt},
      {"queued_at twice", R"([{"queued_at":1,"queued_at":2,"upload":)" + upload_a + "}]", std::nullopt},
      {"queued_at negative", R"([{"queued_at":-1,"upload":)" + upload_a + "}]", std::nullopt},
      {"queued_at with a fraction", R"([{"queued_at":1.5,"upload":)" + upload_a + "}]", std::nullopt},
      {"a pair of one", R"([[1]])", std::nullopt},
      {"a pair of three", R"([[1,)" + upload_a + ",2]]", std::nullopt},
      {"an upload that is not one", R"([{"queued_at":1,"upload":{"client_job_id":"a"}}])", std::nullopt},
      {"not an array", R"({"queued_at":1,"upload":)" + upload_a + "}", std::nullopt},
      {"text after the array", "[]x", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto queue = read_testing_queue(c.text);
    // On a mismatch the case name is printed and the test stops there, so the next line never
    // dereferences a missing expectation.
    ASSERT_EQ(queue.has_value(), c.queued_at.has_value()) << c.name;
    if (!queue) continue;
    std::vector<std::uint64_t> times;
    for (const auto& copy : *queue) times.push_back(copy.queued_at);
    EXPECT_EQ(times, *c.queued_at) << c.name;
  }
  // The pair form is checked once more: its second element must parse to the same upload, not only
  // supply a queued_at.
  auto pair = read_testing_queue(R"([[1,)" + upload_a + "]]");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->at(0).upload, job_upload("a"));
}

TEST(TestingQueueForm, ErrorsNameTheRecord) {
  auto missing = read_testing_queue(R"([{"upload":)" + upload_a + "}]");
  ASSERT_FALSE(missing);
  // A missing field is named in the message; for a wrong JSON type only the record's type name is
  // looked for, since the rest of that message is not fixed here.
  EXPECT_EQ(missing.error().message, "missing field `queued_at`");
  auto wrong = read_testing_queue("[true]");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("struct QueuedCopy"), std::string::npos) << wrong.error().message;
}

// Whatever is wrong at start gives an empty queue. A file whose content is no such queue is set
// aside with a line in the log, so that the next save does not write over the copies it holds; a
// file that could not be read at all stays and is marked, so that the first save reads it again.
TEST(TestingQueueLoad, AnythingWrongGivesAnEmptyQueueAndLosesNothing) {
  struct Case {
    const char* name;
    std::string text;  // empty: prepared otherwise
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> ids;
    bool unread;
    bool set_aside;
  };
  const auto write = [](const std::string& text) {
    return [text](const fs::path& f) { quobe::test::write_file(f, text); };
  };
  const std::string two = R"([[1,)" + upload_a + R"(],{"queued_at":2,"upload":)" + upload_b + "}]";
  const std::string one_bad = R"([[1,)" + upload_a + "],{}]";
  const std::string not_json = "\xff\xfe garbage";
  // Binding a Unix socket leaves a socket entry at the path even after the descriptor is closed.
  // The path must fit in sun_path, hence the length check before strcpy.
  const auto socket_at = [](const fs::path& f) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(f.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, f.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  const Case cases[] = {
      {"no file", "", [](const fs::path&) {}, {}, false, false},
      {"two copies", two, write(two), {"a", "b"}, false, false},
      {"one bad copy", one_bad, write(one_bad), {}, false, true},
      {"not JSON", not_json, write(not_json), {}, false, true},
      {"cannot be read", "", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, {}, true, false},
      // Nothing in these can be a copy: they go aside rather than turn every save away.
      {"a folder", "", [](const fs::path& f) { fs::create_directories(f / "inside"); }, {}, false, true},
      {"a FIFO", "", [](const fs::path& f) { ASSERT_TRUE(quobe::test::make_fifo(f)); }, {}, false, true},
      {"a socket", "", socket_at, {}, false, true},
      {"a device", "", [](const fs::path& f) { fs::create_symlink("/dev/null", f); }, {}, false, true},
  };
  // Fixed at 08:00 on 1 March 2026, this time both names the aside file (20260301T080000Z) and
  // stamps the log line.
  const auto now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8};
  for (const auto& c : cases) {
    // Each case gets its own folder, so an aside file or log left by one case cannot reach the
    // next.
    quobe::test::TempFolder temp;
    Log log(temp.path(), Log::default_max_bytes, [now] { return now; });
    const fs::path file = testing_queue_path(temp.path());
    const fs::path aside = temp / "testing-queue.unreadable-20260301T080000Z.json";
    c.prepare(file);
    const LoadedTestingQueue loaded = load_testing_queue(temp.path(), log, now);
    std::vector<std::string> ids;
    for (const auto& copy : loaded.copies) ids.push_back(copy.upload.client_job_id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(loaded.unread, c.unread) << c.name;
    // symlink_status counts a symlink as present even when its target loops or is a device, which
    // fs::exists on the path itself would follow.
    EXPECT_EQ(fs::exists(fs::symlink_status(aside)), c.set_aside) << c.name;
    if (c.set_aside) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.name;
      // Entries prepared without text (folder, FIFO, socket, device) are logged as not a regular
      // file; a bad text is logged with the reader's own error text.
      const std::string reason =
          c.text.empty() ? "it is not a regular file" : read_testing_queue(c.text).error().text();
      if (!c.text.empty()) {
        EXPECT_EQ(quobe::test::read_file(aside), c.text) << c.name;
      }
      EXPECT_EQ(quobe::test::read_file(log.file()),
                "2026-03-01T08:00:00Z  The copies waiting for the testing site in testing-queue.json can't be "
                "read (" + reason + "). It was set aside as " + aside.string() + " and they are not sent.\n")
          << c.name;
    } else {
      // No file, a good file and the looping link are left in place with nothing logged; a good
      // file also keeps its bytes.
      EXPECT_FALSE(fs::exists(log.file())) << c.name << ": nothing to say";
      if (!c.text.empty()) {
        EXPECT_EQ(quobe::test::read_file(file), c.text) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace quobe::tracker::test
