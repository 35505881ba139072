#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/telemetry/records_json.hpp"
#include "testing_fixture.hpp"

namespace quobe::tracker::test {
namespace {

namespace fs = std::filesystem;

const std::string upload_a = json::serialize(job_upload("a"), json::Form::compact);
const std::string upload_b = json::serialize(job_upload("b"), json::Form::compact);

TEST(TestingQueueForm, CompactWithQueuedAtThenUpload) {
  const std::vector<QueuedCopy> queue{{1767225600, job_upload("a")}, {1767225601, job_upload("b")}};
  EXPECT_EQ(json::serialize(queue, json::Form::compact),
            R"([{"queued_at":1767225600,"upload":)" + upload_a + R"(},{"queued_at":1767225601,"upload":)" +
                upload_b + "}]");
  EXPECT_EQ(json::serialize(std::vector<QueuedCopy>{}, json::Form::compact), "[]");
}

TEST(TestingQueueForm, ReaderTakesObjectsInAnyOrderAndPairsButNoBadCopy) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::uint64_t>> queued_at;  // nothing: the whole file is refused
  };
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
    ASSERT_EQ(queue.has_value(), c.queued_at.has_value()) << c.name;
    if (!queue) continue;
    std::vector<std::uint64_t> times;
    for (const auto& copy : *queue) times.push_back(copy.queued_at);
    EXPECT_EQ(times, *c.queued_at) << c.name;
  }
  auto pair = read_testing_queue(R"([[1,)" + upload_a + "]]");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->at(0).upload, job_upload("a"));
}

TEST(TestingQueueForm, ErrorsNameTheRecord) {
  auto missing = read_testing_queue(R"([{"upload":)" + upload_a + "}]");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `queued_at`");
  auto wrong = read_testing_queue("[true]");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("struct QueuedCopy"), std::string::npos) << wrong.error().message;
}

// Whatever is wrong at start gives an empty queue and leaves the file alone; only a file that
// could not be read at all is marked, so that the first save reads it again.
TEST(TestingQueueLoad, AnythingWrongGivesAnEmptyQueueAndTheFileStays) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> ids;
    bool unread;
  };
  const Case cases[] = {
      {"no file", [](const fs::path&) {}, {}, false},
      {"two copies",
       [](const fs::path& f) {
         quobe::test::write_file(f, R"([[1,)" + upload_a + R"(],{"queued_at":2,"upload":)" + upload_b + "}]");
       },
       {"a", "b"}, false},
      {"one bad copy",
       [](const fs::path& f) { quobe::test::write_file(f, R"([[1,)" + upload_a + "],{}]"); },
       {},
       false},
      {"not JSON", [](const fs::path& f) { quobe::test::write_file(f, "\xff\xfe garbage"); }, {}, false},
      {"cannot be read", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, {}, true},
  };
  for (const auto& c : cases) {
    quobe::test::TempFolder temp;
    const fs::path file = testing_queue_path(temp.path());
    c.prepare(file);
    const std::string before = quobe::test::read_file(file);
    const LoadedTestingQueue loaded = load_testing_queue(temp.path());
    std::vector<std::string> ids;
    for (const auto& copy : loaded.copies) ids.push_back(copy.upload.client_job_id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(loaded.unread, c.unread) << c.name;
    EXPECT_EQ(quobe::test::read_file(file), before) << c.name;
  }
}

}  // namespace
}  // namespace quobe::tracker::test
