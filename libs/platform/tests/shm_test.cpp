#include "quobe/platform/shm.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quobe/test/ordinary_user.hpp"

namespace quobe::platform {
namespace {

using ::testing::HasSubstr;

constexpr std::size_t layout_size = 23680;

std::byte pattern(std::size_t i) { return static_cast<std::byte>((i * 7 + 3) % 251); }

// A shared-memory object of a given size under a name no other test uses, filled with a pattern.
class SharedObject {
 public:
  SharedObject(const std::string& name, std::size_t size) : name_(name) {
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0) << name_;
    std::vector<std::byte> content(size);
    for (std::size_t i = 0; i < size; ++i) {
      content[i] = pattern(i);
    }
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    EXPECT_EQ(::pwrite(fd, content.data(), size, 0), static_cast<ssize_t>(size));
    ::close(fd);
  }
  ~SharedObject() { ::shm_unlink(name_.c_str()); }
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

 private:
  std::string name_;
};

struct ShmCase {
  std::string name;
  std::optional<std::size_t> object_size;  // none: no object at all
  std::optional<ShmError> error;
  std::string detail;
};

void PrintTo(const ShmCase& c, std::ostream* os) { *os << c.name; }

class ReadSharedMemory : public ::testing::TestWithParam<ShmCase> {};

TEST_P(ReadSharedMemory, ChecksTheObjectBeforeCopying) {
  const ShmCase& c = GetParam();
  const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-" + c.name;
  std::optional<SharedObject> object;
  if (c.object_size) {
    object.emplace(name, *c.object_size);
  }

  std::vector<std::byte> buffer(layout_size);
  auto result = read_shared_memory(name, buffer);

  if (c.error) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, *c.error);
    EXPECT_THAT(result.error().detail, HasSubstr(c.detail));
    return;
  }
  ASSERT_TRUE(result) << result.error().detail;
  for (std::size_t i = 0; i < layout_size; ++i) {
    ASSERT_EQ(buffer[i], pattern(i)) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shm, ReadSharedMemory,
    ::testing::Values(
        ShmCase{"Missing", std::nullopt, ShmError::not_found, "No such file"},
        ShmCase{"CreatedButNotSized", 0, ShmError::unreadable, "holds 0 bytes, 23680 are needed"},
        ShmCase{"TooSmall", 100, ShmError::unreadable, "holds 100 bytes, 23680 are needed"},
        ShmCase{"OneByteShort", layout_size - 1, ShmError::unreadable, "holds 23679 bytes"},
        ShmCase{"ExactlyTheLayout", layout_size, std::nullopt, ""},
        ShmCase{"WholeBlock", 32768, std::nullopt, ""}),
    [](const auto& test) { return test.param.name; });

// The identity tells a block made afresh from the one read before, and stays while it is the same.
TEST(Shm, TheIdentityChangesOnlyWithANewObject) {
  const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-identity";
  std::vector<std::byte> buffer(layout_size);
  std::string first;
  {
    SharedObject object(name, layout_size);
    auto a = read_shared_memory(name, buffer);
    auto b = read_shared_memory(name, buffer);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identity, b->identity);
    first = a->identity;
  }
  SharedObject again(name, layout_size);
  auto c = read_shared_memory(name, buffer);
  ASSERT_TRUE(c);
  EXPECT_NE(c->identity, first);
}

// A reader that keeps the block open follows the name: a block the plug-in removed is let go, one
// made in its place is read, and every copy is checked like a first one.
TEST(Shm, AHeldBlockIsLetGoWhenItLosesItsName) {
  const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-held";
  std::vector<std::byte> buffer(layout_size);
  SharedMemoryReader reader(name);
  std::string first;
  {
    SharedObject object(name, layout_size);
    auto a = reader.copy(buffer);
    auto b = reader.copy(buffer);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identity, b->identity);
    first = a->identity;
  }
  auto gone = reader.copy(buffer);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ShmError::not_found);
  {
    SharedObject again(name, layout_size);
    auto c = reader.copy(buffer);
    ASSERT_TRUE(c);
    EXPECT_NE(c->identity, first);
  }
  {
    // Replaced between two copies, without a copy that finds the name empty.
    SharedObject short_one(name, 100);
    auto d = reader.copy(buffer);
    ASSERT_FALSE(d);
    EXPECT_THAT(d.error().detail, HasSubstr("holds 100 bytes"));
  }
}

asio::awaitable<void> wait_into(std::string name, std::optional<bool>* waited, ShmWatch watch = {}) {
  *waited = co_await wait_for_shared_memory(name, std::move(watch));
}

// Waiting for a block ends when one of its name is made, or at once when it is there already; a
// block of another name does not end it.
TEST(Shm, WaitingForABlockEndsWhenItIsMade) {
  struct Case {
    const char* name;
    bool before;              // the block exists before the wait
    bool other_name_first;    // another object is made while it waits
  };
  for (const Case& c : {Case{"there already", true, false}, Case{"made later", false, false},
                        Case{"another one first", false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string base = "/quobe-test-" + std::to_string(::getpid()) + "-wait";
    std::optional<SharedObject> block;
    std::optional<SharedObject> other;
    if (c.before) block.emplace(base, layout_size);
    asio::io_context io;
    std::optional<bool> waited;
    asio::co_spawn(io, wait_into(base, &waited), asio::detached);
    // Runs what is ready: the wait up to its first sleep, or to its end.
    const auto run_ready = [&] {
      io.poll();
      io.restart();
    };
    run_ready();
    if (c.before) {
      EXPECT_EQ(waited, std::optional<bool>(true));
      continue;
    }
    ASSERT_FALSE(waited) << "no block yet";
    if (c.other_name_first) {
      other.emplace(base + "-other", layout_size);
      run_ready();
      ASSERT_FALSE(waited) << "another name";
    }
    block.emplace(base, layout_size);
    io.run();
    EXPECT_EQ(waited, std::optional<bool>(true));
  }
}

// Counts the looks of a wait's watching thread that found only other names, for a test that waits
// until the watch has seen what it made.
class PassedOver {
 public:
  std::function<void()> hook(std::function<void(int)> then = {}) {
    return [this, then = std::move(then)] {
      int now = 0;
      {
        const std::lock_guard lock(mutex_);
        now = ++count_;
      }
      if (then) then(now);
      changed_.notify_all();
    };
  }
  bool reached(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Other programs make objects in /dev/shm all the time: their names are compared on the watching
// thread, and the executor of the waiting task runs nothing for them, whether the watch looks at
// once or lets them gather. The block made while the others gather is found when they have.
TEST(Shm, OtherNamesCostTheWaitingTaskNothing) {
  using std::chrono_literals::operator""ms;
  struct Case {
    const char* name;
    std::chrono::milliseconds gather;
    bool block_while_gathering;  // made by the watching thread itself, right after a look
  };
  for (const Case& c : {Case{"read at once", 0ms, false}, Case{"gathered", 20ms, false},
                        Case{"the block among the gathered", 20ms, true}}) {
    SCOPED_TRACE(c.name);
    const std::string base = "/quobe-test-" + std::to_string(::getpid()) + "-others";
    std::mutex made_mutex;
    std::optional<SharedObject> block;
    const auto make_block = [&] {
      const std::lock_guard lock(made_mutex);
      block.emplace(base, layout_size);
    };
    PassedOver passed;
    asio::io_context io;
    std::optional<bool> waited;
    const int others = 3;
    asio::co_spawn(io,
                   wait_into(base, &waited,
                             ShmWatch{.gather = c.gather,
                                      .passed_over = passed.hook([&](int count) {
                                        if (c.block_while_gathering && count == others) make_block();
                                      })}),
                   asio::detached);
    io.poll();
    io.restart();
    ASSERT_FALSE(waited);
    std::vector<std::unique_ptr<SharedObject>> made;
    for (int i = 1; i <= others; ++i) {
      made.push_back(std::make_unique<SharedObject>(base + "-other-" + std::to_string(i), 0));
      ASSERT_TRUE(passed.reached(i)) << "the watch did not look at another name";
      if (c.block_while_gathering && i == others) break;  // the block is there now
      EXPECT_EQ(io.poll(), 0u) << "the executor ran work for another name";
      io.restart();
      ASSERT_FALSE(waited);
    }
    if (!c.block_while_gathering) make_block();
    io.run();
    EXPECT_EQ(waited, std::optional<bool>(true));
  }
}

// A wait given up while other names gather (the caller's own timer ran out, or the program ends)
// lets go of its thread at once, not at the end of the gathering.
TEST(Shm, AWaitGivenUpWhileOthersGatherEndsAtOnce) {
  const std::string base = "/quobe-test-" + std::to_string(::getpid()) + "-given-up";
  PassedOver passed;
  auto io = std::make_unique<asio::io_context>();
  std::optional<bool> waited;
  asio::co_spawn(*io, wait_into(base, &waited, ShmWatch{.gather = std::chrono::hours(1), .passed_over = passed.hook()}),
                 asio::detached);
  io->poll();
  const SharedObject other(base + "-other", 0);
  ASSERT_TRUE(passed.reached(1));
  // The wait's frame goes with the executor; bounded, so that a wait that holds on fails the test
  // instead of hanging it (the executor is then left behind for its thread).
  const auto ended = std::make_shared<std::promise<void>>();
  auto gone = ended->get_future();
  asio::io_context* held = io.release();
  std::thread([held, ended] {
    delete held;
    ended->set_value();
  }).detach();
  ASSERT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the wait held on until its gathering ended";
  EXPECT_FALSE(waited);
}

// Another user's block is not there for this one (only root can give an object away to test it).
TEST(Shm, AnotherUsersObjectIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand an object to another user";
  const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-foreign";
  SharedObject object(name, layout_size);
  const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  ::close(fd);
  std::vector<std::byte> buffer(layout_size, std::byte{0});
  auto result = read_shared_memory(name, buffer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ShmError::not_ours);
  EXPECT_EQ(buffer[0], std::byte{0}) << "nothing of it was copied";
  EXPECT_FALSE(result.error().object.empty()) << "told apart from another user's next block";
  EXPECT_EQ(read_shared_memory(name, buffer).error().object, result.error().object);
}

// Seen by a user who is neither its owner nor root, another user's block is theirs whether anybody
// may read it (0644) or its owner alone (0600): either way it is not this user's game, and it is
// told apart from the next one in the same way.
TEST(Shm, AnotherUsersObjectIsAnotherUsersWhoeverMayReadIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand an object to another user";
  for (const mode_t mode : {mode_t{0644}, mode_t{0600}}) {
    const std::string name = "/quobe-test-" + std::to_string(::getpid()) + "-private-" + std::to_string(mode);
    SharedObject object(name, layout_size);
    const int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ASSERT_EQ(::fchown(fd, 54321, 54321), 0);
    ::close(fd);
    std::vector<std::byte> buffer(layout_size, std::byte{0});
    tl::expected<ShmObject, ShmFailure> first = ShmObject{};
    tl::expected<ShmObject, ShmFailure> again = ShmObject{};
    {
      quobe::test::AsOrdinaryUser user;
      ASSERT_TRUE(user.ordinary());
      first = read_shared_memory(name, buffer);
      again = read_shared_memory(name, buffer);
    }
    ASSERT_FALSE(first) << std::oct << mode;
    EXPECT_EQ(first.error().kind, ShmError::not_ours) << std::oct << mode << ": " << first.error().detail;
    EXPECT_EQ(first.error().detail, name + ": belongs to user 54321") << std::oct << mode;
    EXPECT_FALSE(first.error().object.empty()) << std::oct << mode;
    ASSERT_FALSE(again) << std::oct << mode;
    EXPECT_EQ(again.error().object, first.error().object) << std::oct << mode;
    EXPECT_EQ(buffer[0], std::byte{0}) << std::oct << mode << ": nothing of it was copied";
  }
}

}  // namespace
}  // namespace quobe::platform
