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
  not_ours,    // the object belongs to another user: for this user, no game runs
  unreadable,  // anything else: no permission, an object too small for the copy, a failed read
};

struct ShmFailure {
  ShmError kind;
  std::string
      detail;  // for logs and tests, e.g. "/QuobeTelemetry holds 100 bytes, 23680 are needed"
};

// The object a copy came from.
struct ShmObject {
  // Tells this object apart from any other that had or will have the same name: an object made
  // afresh (a game started again) never has the identity of an earlier one. Only compared for
  // equality; the text means nothing else.
  std::string identity;
};

// Copies the first out.size() bytes of the shared-memory object `name` (a POSIX name such as
// "/QuobeTelemetry") into `out`. Only an object of the calling process's own user is read, so that
// another user of the machine cannot hand this one a block. The object's size is checked before
// anything is read, so a short or foreign object gives an error instead of a crash. On failure
// `out` may hold part of a copy.
tl::expected<ShmObject, ShmFailure> read_shared_memory(std::string_view name,
                                                       std::span<std::byte> out);

}  // namespace quobe::platform
