#include "quobe/platform/shm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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
}

}  // namespace
}  // namespace quobe::platform
