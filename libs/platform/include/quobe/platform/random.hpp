#pragma once
// Randomness from the operating system, for identifiers that must never repeat (a finished job's
// client_job_id).

#include <cstddef>
#include <span>
#include <system_error>

#include <tl/expected.hpp>

namespace quobe::platform {

// Fills `out` with bytes from the operating system's random source. It waits only while the
// system's pool is not yet ready early at boot. An error when the source cannot be read.
tl::expected<void, std::error_code> random_bytes(std::span<std::byte> out);

}  // namespace quobe::platform
