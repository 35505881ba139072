#include "quobe/tracker/job_id.hpp"

#include <random>
#include <span>

#include "quobe/platform/random.hpp"

namespace quobe::tracker {

std::string uuid_v4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::random_bytes(std::as_writable_bytes(std::span(bytes)))) {
    // The system call does not fail once the system has booted; should it, the job is still
    // finished and queued: the standard library's device reads the same system source.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<std::uint8_t>(device());
  }
  return uuid_v4(bytes);
}

}  // namespace quobe::tracker
