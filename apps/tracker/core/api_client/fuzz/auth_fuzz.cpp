// auth.json from any bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "quobe/tracker/auth.hpp"

// Reads the input as text into an Auth record through read_record, and always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quobe::fuzz::read_record<quobe::tracker::Auth>(quobe::fuzz::text_of(data, size));
  return 0;
}
