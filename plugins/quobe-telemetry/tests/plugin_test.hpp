// The fixture of the plug-in's tests: one fake game with the real plug-in loaded.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <quobe/test/game_host.hpp>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quobe::plugin::tests {

using namespace quobe::test;

// Values the game may hand over for a number that the block must not store as they are.
inline constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf_value = std::numeric_limits<double>::infinity();

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.loaded()) << host.load_error(); }

  // Initialises the plug-in as the given game; the test stops when that fails.
  void start(const InitOptions& options = {}) {
    ASSERT_EQ(host.init(options), sdk::result::ok);
    ASSERT_TRUE(host.has_block());
  }

  const tel::TelemetryBlock& block() const { return host.block(); }

  std::vector<unsigned char> image() const {
    const auto bytes = host.mapping_bytes();
    return {bytes.begin(), bytes.end()};
  }

  GameHost host;
};

// The block as the tracker sees it: opened by its name, read-only, for as long as this lives.
class Reader {
 public:
  explicit Reader(const std::string& name) {
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) {
      return;
    }
    void* view = ::mmap(nullptr, tel::mapping_size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    view_ = view == MAP_FAILED ? nullptr : view;
  }
  ~Reader() {
    if (view_ != nullptr) {
      ::munmap(view_, tel::mapping_size);
    }
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool opened() const { return view_ != nullptr; }
  const tel::TelemetryBlock& block() const { return *static_cast<const tel::TelemetryBlock*>(view_); }

 private:
  void* view_ = nullptr;
};

template <typename T>
T read_at(std::span<const unsigned char> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <typename T>
void write_at(std::vector<unsigned char>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The offsets at which two images differ.
inline std::vector<std::size_t> changed_offsets(const std::vector<unsigned char>& before,
                                                const std::vector<unsigned char>& after) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) {
      changed.push_back(i);
    }
  }
  return changed;
}

// A number attribute and what the plug-in should store for it: the field's bytes at offset,
// widened to Expected (sign-extended when Expected is signed).
template <typename Expected>
struct StoredNumberCase {
  const char* attribute;
  sdk::Value value;
  std::size_t offset;
  Expected expected;
  std::size_t width;

  Expected stored_in(std::span<const unsigned char> bytes) const {
    std::uint64_t raw = 0;
    std::memcpy(&raw, bytes.data() + offset, width);
    if (std::is_signed_v<Expected> && width < 8 && (raw >> (8 * width - 1)) != 0) {
      raw |= ~std::uint64_t{0} << (8 * width);
    }
    return static_cast<Expected>(raw);
  }
};

template <typename Expected>
void PrintTo(const StoredNumberCase<Expected>& c, std::ostream* out) {
  *out << c.attribute << "_type" << c.value.type;
}

inline std::string field_text(const char* field, std::size_t width) { return {field, ::strnlen(field, width)}; }

// Sends a configuration or gameplay event.
inline void send_event(GameHost& host, sdk::Event event, std::string_view id, const Attributes& attributes) {
  if (event == sdk::event::configuration) {
    host.configure(id, attributes);
  } else {
    host.gameplay(id, attributes);
  }
}

// The block after an event with a few priming attributes, and after the same event again with one
// attribute more: the difference is that attribute's doing. Priming makes the event's own effects
// (a job begins, a trailer record is cleared) the same both times; the toggles, which flip with
// every event, are left out of the difference.
struct ExtraAttribute {
  std::vector<unsigned char> before;
  std::vector<unsigned char> after;
};

inline ExtraAttribute with_extra_attribute(GameHost& host, sdk::Event event, std::string_view id,
                                           const Attribute& extra) {
  Attributes attributes;
  if (id == "bus_job") {
    // With its last stop given, a stop attribute counts no stop that is not counted already.
    attributes = {text("cargo", "Apples"), text("source.city", "Berlin"),
                  text("source_stop.name", "Depot", tel::bus_stop_count - 1)};
  } else if (id == "job" || id == "car_job") {
    attributes = {text("cargo", "Apples"), text("source.city", "Berlin")};
  }
  ExtraAttribute images;
  send_event(host, event, id, attributes);
  const auto before = host.mapping_bytes();
  images.before.assign(before.begin(), before.end());
  attributes.push_back(extra);
  send_event(host, event, id, attributes);
  const auto after = host.mapping_bytes();
  images.after.assign(after.begin(), after.end());
  const std::size_t toggles = offsetof(tel::TelemetryBlock, special_b.jobFinished);
  for (std::size_t toggle = toggles; toggle < offsetof(tel::TelemetryBlock, special_b.refuelling); ++toggle) {
    images.before[toggle] = images.after[toggle];
  }
  return images;
}

}  // namespace quobe::plugin::tests
