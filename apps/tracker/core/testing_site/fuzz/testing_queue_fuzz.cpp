// testing-queue.json from any bytes: a queue the reader takes is saved (compact) in bytes it reads
// back the same.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.hpp"
#include "quobe/tracker/testing_queue_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quobe::fuzz::check;
  const auto queue = quobe::tracker::read_testing_queue(quobe::fuzz::text_of(data, size));
  if (!queue) return 0;
  const std::string saved = quobe::json::serialize(*queue, quobe::json::Form::compact);
  const auto again = quobe::tracker::read_testing_queue(saved);
  check(again.has_value() && *again == *queue);
  check(quobe::json::serialize(*again, quobe::json::Form::compact) == saved);
  return 0;
}
