#pragma once
// A finished job's client_job_id: a random version 4 UUID, drawn once when the job ends and kept by
// every copy of the job, so that the web service recognises the job however often it is sent.

#include <array>
#include <cstdint>
#include <string>

namespace quobe::tracker {

// The 36-character lower-case hyphenated form (8-4-4-4-12) of the version 4 UUID made from these
// bytes: the version and variant bits are set, the other 122 bits are the bytes' own.
std::string uuid_v4(std::array<std::uint8_t, 16> bytes);

// A new version 4 UUID from the operating system's random source.
std::string random_uuid_v4();

}  // namespace quobe::tracker
