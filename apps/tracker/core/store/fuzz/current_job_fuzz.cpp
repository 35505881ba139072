// current-job.json from any bytes.

#include <cstddef>
#include <cstdint>

#include "fuzz_checks.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/job_files.hpp"

// Any text that read_saved_job accepts must read back equal from its own pretty form, and must
// pass the shared round-trip checks. Rejected input ends the run with 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quobe::fuzz::check;
  const auto saved = quobe::tracker::read_saved_job(quobe::fuzz::text_of(data, size));
  if (!saved) return 0;
  const auto again =
      quobe::tracker::read_saved_job(quobe::json::serialize(*saved, quobe::json::Form::pretty));
  check(again.has_value() && *again == *saved);
  quobe::fuzz::check_round_trip(*saved);
  return 0;
}
