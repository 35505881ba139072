// One upload (an element of queue.json, a request body) read from any bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "quobe/telemetry/records_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quobe::fuzz::read_record<quobe::telemetry::JobUpload>(quobe::fuzz::text_of(data, size));
  return 0;
}
