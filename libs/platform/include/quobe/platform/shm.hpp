#pragma once
// Reading the telemetry block that the game plug-in shares: opened read-only for one copy and
// closed again, so the tracker never holds the block and it vanishes with the game.

#include <tl/expected.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quobe::platform {

enum class ShmError {
  not_found,   // no such object: no game with the plug-in is running
  unreadable,  // anything else: no permission, an object too small for the copy, a failed read
};

struct ShmFailure {
  ShmError kind;
  std::string
      detail;  // for logs and tests, e.g. "/QuobeTelemetry holds 100 bytes, 23680 are needed"
};

// Copies the first out.size() bytes of the shared-memory object `name` (a POSIX name such as
// "/QuobeTelemetry") into `out`. The object's size is checked before anything is read, so a short
// or foreign object gives an error instead of a crash. On failure `out` may hold part of a copy.
tl::expected<void, ShmFailure> read_shared_memory(std::string_view name, std::span<std::byte> out);

}  // namespace quobe::platform
