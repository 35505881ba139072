// queue.json from any bytes: a queue the reader takes is saved in the same bytes it reads back
// from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/job_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quobe::fuzz::check;
  const auto queue = quobe::tracker::read_queue(quobe::fuzz::text_of(data, size));
  if (!queue) return 0;
  const std::string saved = quobe::json::serialize(*queue, quobe::json::Form::pretty);
  const auto again = quobe::tracker::read_queue(saved);
  check(again.has_value() && *again == *queue);
  quobe::fuzz::check_round_trip(*queue);
  return 0;
}
