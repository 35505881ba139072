// The strict reader over any bytes, whole and streamed in small pieces: both ways give the same
// value or the same error at the same place, and a document it accepts survives the round trip
// through each form of the writer.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/piece_source.hpp"
#include "fuzz_checks.hpp"
#include "quobe/json/json.hpp"

namespace {

using quobe::fuzz::check;
using Document = nlohmann::ordered_json;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quobe::fuzz::text_of(data, size);

  const auto whole = quobe::json::parse<Document>(text);
  // Pieces of 1 to 8 bytes, so that every refill boundary falls somewhere.
  quobe::json::test::PieceSource source(text, 1 + size % 8);
  const auto streamed = quobe::json::parse<Document>(source);
  check(whole.has_value() == streamed.has_value());

  // A list read so that a cut text keeps what came before the cut: strict as parse is, and the
  // same whole or streamed.
  const auto list = quobe::json::parse_list<Document>(text);
  const auto strict_list = quobe::json::parse<std::vector<Document>>(text);
  quobe::json::test::PieceSource list_source(text, 1 + size % 5);
  quobe::json::Reader list_reader(list_source);
  const auto streamed_list = quobe::json::parse_list<Document>(list_reader);
  check(list.list == strict_list);
  check(list.list == streamed_list.list && list.before_cut == streamed_list.before_cut);
  check(!list.list.has_value() || list.before_cut.empty());

  if (!whole) {
    check(whole.error() == streamed.error());
    return 0;
  }
  check(*whole == *streamed);
  // The sorted form moves the keys, so its document is the same value in another key order.
  for (const quobe::json::Form form : quobe::fuzz::all_forms) {
    const std::string written = quobe::json::serialize(*whole, form);
    const auto again = quobe::json::parse<Document>(written);
    check(again.has_value());
    if (form == quobe::json::Form::sorted) {
      check(nlohmann::json(*again) == nlohmann::json(*whole));
    } else {
      check(*again == *whole);
    }
    check(quobe::json::serialize(*again, form) == written);
  }
  return 0;
}
