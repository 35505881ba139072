// queue.json from any bytes: a queue the reader takes is saved in the same bytes it reads back
// from; and what is kept of a text cut short is what a whole queue cut at the same place keeps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/job_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quobe::fuzz::check;
  const std::string_view text = quobe::fuzz::text_of(data, size);
  const auto queue = quobe::tracker::read_queue(text);
  const auto reading = quobe::tracker::read_queue_or_cut(text);
  // The strict reading is the same through either door, and a text it takes has no cut.
  check(reading.list.has_value() == queue.has_value());
  if (!queue) {
    check(reading.list.error() == queue.error());
  } else {
    check(*reading.list == *queue && reading.before_cut.empty());
  }
  // The jobs kept from a cut text are whole jobs: saved and cut after their last one, they are
  // kept again, all of them.
  if (!reading.before_cut.empty()) {
    std::string saved = quobe::json::serialize(reading.before_cut, quobe::json::Form::pretty);
    saved.pop_back();  // the closing bracket
    const auto again = quobe::tracker::read_queue_or_cut(saved);
    check(!again.list.has_value() && again.before_cut == reading.before_cut);
  }
  if (!queue) return 0;
  const std::string saved = quobe::json::serialize(*queue, quobe::json::Form::pretty);
  const auto again = quobe::tracker::read_queue(saved);
  check(again.has_value() && *again == *queue);
  quobe::fuzz::check_round_trip(*queue);
  // Cut anywhere, the saved queue keeps exactly the jobs whose closing brace lies before the cut.
  std::size_t seed = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) seed = seed * 256 + data[i];
  const std::size_t cut = seed % (saved.size() + 1);
  if (cut < saved.size()) {
    const auto kept = quobe::tracker::read_queue_or_cut(std::string_view(saved).substr(0, cut));
    check(!kept.list.has_value());
    std::size_t whole = 0;
    for (std::size_t k = 1; k <= queue->size(); ++k) {
      const std::vector<quobe::telemetry::JobUpload> first(queue->begin(), queue->begin() + k);
      // The first k jobs end where their own array's "\n]" begins.
      if (quobe::json::serialize(first, quobe::json::Form::pretty).size() - 2 <= cut) whole = k;
    }
    check(kept.before_cut.size() == whole);
    for (std::size_t i = 0; i < whole; ++i) check(kept.before_cut[i] == (*queue)[i]);
  }
  return 0;
}
