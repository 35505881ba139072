/*
 * Tests the text the json writer produces. Floats are checked through fixed cases, random
 * bit-pattern round trips, digit counts and a layout rebuilt from std::to_chars. Integers and
 * strings are checked at their edges, and broken UTF-8 must come out as text the reader accepts.
 * The sample records and generic nlohmann documents are checked in the pretty, compact and sorted
 * forms. Other tests build empty containers with the Writer's object and array scopes, stream
 * output into a ByteSink in bounded pieces, nest indentation deeply and insert raw JSON. Several
 * tests parse the written text back with json::parse to confirm the round trip.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"
#include "sample.hpp"

namespace json = quobe::json;

namespace {

// Each case pairs a double with the exact text that both format_float and serialize must give.
struct FloatCase {
  double value;
  const char* text;
};

TEST(FloatForm, ShortestDigitsWithFractionOrExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  // The cases fix the layout. Text stays plain decimal with at least one fraction digit while up
  // to 16 digits stand before the point or up to four zeros follow it, and switches to exponent
  // form beyond that. So 1e15 is plain and 1e16 is "1e16", 0.00001 stays plain and 0.000001 is
  // "1e-6". NaN and both infinities become null.
  const FloatCase cases[] = {
      {12.0, "12.0"},
      {0.25, "0.25"},
      {12.5, "12.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1234.5678, "1234.5678"},
      {20000.0, "20000.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.00001234, "0.00001234"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_float(c.value), c.text) << c.text;
    EXPECT_EQ(json::serialize(c.value, json::Form::compact), c.text);
  }
}

TEST(FloatForm, EveryFiniteValueReadsBackExactly) {
  // A fixed seed keeps every run on the same values.
  std::mt19937_64 random(20260301);
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns cover every exponent, including subnormals. NaN and infinity patterns
    // are skipped because they are written as null.
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) continue;
    const std::string text = json::format_float(v);
    auto back = json::parse<double>(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().text();
    // Comparing bytes rather than using == also distinguishes -0.0 from 0.0.
    ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << text;
  }
}

// The fewest significant digits that read back: as many as the shortest exponent form has.
TEST(FloatForm, NoMoreDigitsThanNeeded) {
  // This drops any exponent, keeps only the digits, and counts from the first to the last nonzero
  // digit. "20000.0" gives 1 and "0.00001234" gives 4.
  auto significant_digits = [](std::string_view text) {
    text = text.substr(0, text.find('e'));
    std::string digits;
    for (char c : text) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return std::size_t{0};
    return digits.find_last_not_of('0') - first + 1;
  };
  std::mt19937_64 random(20260314);
  for (int i = 0; i < 30000; ++i) {
    // Full-precision coordinates, amounts in cents and values of any magnitude.
    const double values[] = {
        std::uniform_real_distribution<double>(-200000, 200000)(random),
        std::round(std::uniform_real_distribution<double>(0, 1e7)(random)) / 100,
        std::ldexp(std::uniform_real_distribution<double>(1, 2)(random),
                   static_cast<int>(random() % 140) - 70),
    };
    for (const double v : values) {
      // Scientific to_chars with no precision yields the shortest digits that read back, so equal
      // counts mean format_float writes neither more nor fewer digits than that.
      char shortest[40];
      const auto end =
          std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::scientific).ptr;
      const std::string text = json::format_float(v);
      ASSERT_EQ(significant_digits(text), significant_digits({shortest, end})) << text;
    }
  }
}

// The same layout built the slow way from the standard library's shortest digits, over values of
// every digit count and every place of the decimal point, signs mixed.
TEST(FloatForm, LayoutMatchesTheStandardLibrarysDigits) {
  // This rebuilds the expected text from the shortest scientific digits of |v|. point is the
  // number of digits left of the decimal point, which is the exponent plus one. For example,
  // 1234.5678 gives "1.2345678e+03", which becomes digits "12345678" with point 4, and so
  // "1234.5678".
  auto expected = [](double v) {
    char scientific[40];
    const auto end = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(v),
                                   std::chars_format::scientific)
                         .ptr;
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const auto e = text.find('e');
    std::string digits(text.substr(0, e));
    if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
    const int point = std::stoi(std::string(text.substr(e + 1))) + 1;
    const int n = static_cast<int>(digits.size());
    std::string out = std::signbit(v) ? "-" : "";
    // This is exponent form with the point after the first digit. 1.2345e20 has point 21 and is
    // written as "1.2345e20".
    if (point > 16 || point <= -5) {
      out += digits.substr(0, 1);
      if (n > 1) out += "." + digits.substr(1);
      return out + "e" + std::to_string(point - 1);
    }
    // The value is below one, so -point zeros follow "0.". For example, "1.234e-05" has point -4
    // and gives "0.00001234".
    if (point <= 0) return out + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // All the digits lie left of the point, so zeros pad up to the point and ".0" is added. For
    // example, "2e+04" has point 5 and gives "20000.0".
    if (point >= n) {
      return out + digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    }
    return out + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  };
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> unit(1, 10);
  for (int i = 0; i < 40000; ++i) {
    const double sign = random() % 2 == 0 ? 1 : -1;
    // Exponents run from -25 to 24, which spans both switch points of the layout.
    const int exponent = static_cast<int>(random() % 50) - 25;  // 1e-25 .. 1e24
    const double full = sign * unit(random) * std::pow(10.0, exponent);
    // Fewer digits: the same value cut to between 1 and 17 significant ones.
    char cut[40];
    // A precision of 0 to 16 digits after the point gives 1 to 17 significant digits. Reading that
    // text back yields a value whose shortest form has at most that many digits.
    const auto end = std::to_chars(cut, cut + sizeof cut, full, std::chars_format::scientific,
                                   static_cast<int>(random() % 17))
                         .ptr;
    double shorter = 0;
    std::from_chars(cut, end, shorter);
    // The rounded value adds integers to the mix. Zero is skipped.
    for (const double v : {full, shorter, std::round(full)}) {
      if (v == 0) continue;
      ASSERT_EQ(json::format_float(v), expected(v)) << std::string(cut, end);
    }
  }
}

TEST(IntegerForm, PlainDigitsAtTheLimits) {
  EXPECT_EQ(json::serialize(std::numeric_limits<std::int64_t>::min(), json::Form::compact),
            "-9223372036854775808");
  EXPECT_EQ(json::serialize(std::numeric_limits<std::int64_t>::max(), json::Form::compact),
            "9223372036854775807");
  EXPECT_EQ(json::serialize(std::numeric_limits<std::uint64_t>::max(), json::Form::compact),
            "18446744073709551615");
  EXPECT_EQ(json::serialize(std::uint32_t{0}, json::Form::compact), "0");
}

TEST(StringForm, EscapesOnlyQuoteBackslashAndControls) {
  const std::string text = "a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f \xC3\xA9 \xF0\x9F\x9A\x9A";
  EXPECT_EQ(json::serialize(text, json::Form::compact),
            "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x9A\x9A\"");
  EXPECT_EQ(json::serialize(std::string("\0x", 2), json::Form::compact), "\"\\u0000x\"");
}

TEST(StringForm, BrokenUtf8BecomesReplacementCharactersTheReaderAccepts) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string repl = "\xEF\xBF\xBD";  // U+FFFD, the replacement character
  const Case cases[] = {
      {"a\xFF" "b", "a" + repl + "b"},
      {"\xE2\x82" "x", repl + "x"},                 // a sequence cut short: one replacement
      {"\xED\xA0\x80", repl + repl + repl},         // an encoded surrogate
      {"\xC0\xAF", repl + repl},                    // an overlong form
      {"end\xF0\x9F\x9A", "end" + repl},            // cut at the end of the text
  };
  for (const auto& c : cases) {
    // Each written string must parse back to the replaced text, so the writer's output stays
    // acceptable to the reader.
    const std::string written = json::serialize(c.in, json::Form::compact);
    EXPECT_EQ(written, "\"" + c.out + "\"");
    auto back = json::parse<std::string>(written);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, c.out);
  }
}

TEST(RecordForms, OneDescriptionGivesAllThreeForms) {
  const sample::Sample s = sample::full_sample();
  // Pretty indents two spaces per level and puts ": " after each key. Point's array spreads over
  // lines like any other array.
  EXPECT_EQ(json::serialize(s, json::Form::pretty),
            "{\n"
            "  \"text\": \"Berlin\",\n"
            "  \"count\": 3,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"money\": -250,\n"
            "  \"mass\": 20000.0,\n"
            "  \"flag\": true,\n"
            "  \"color\": \"green\",\n"
            "  \"shape\": \"star\",\n"
            "  \"extra\": 7,\n"
            "  \"level\": null,\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"name\": \"toll\",\n"
            "      \"amount\": 12\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"fine\",\n"
            "      \"amount\": -5\n"
            "    }\n"
            "  ],\n"
            "  \"at\": [\n"
            "    12.5,\n"
            "    -0.25\n"
            "  ],\n"
            "  \"inner\": {\n"
            "    \"name\": \"ferry\",\n"
            "    \"amount\": 100\n"
            "  }\n"
            "}");
  EXPECT_EQ(json::serialize(s, json::Form::compact),
            R"({"text":"Berlin","count":3,"big":18446744073709551615,"money":-250,"mass":20000.0,)"
            R"("flag":true,"color":"green","shape":"star","extra":7,"level":null,)"
            R"("items":[{"name":"toll","amount":12},{"name":"fine","amount":-5}],"at":[12.5,-0.25],)"
            R"("inner":{"name":"ferry","amount":100}})");
  // Sorted is compact with keys in byte order at every depth, including inside the records within
  // items.
  EXPECT_EQ(json::serialize(s, json::Form::sorted),
            R"({"at":[12.5,-0.25],"big":18446744073709551615,"color":"green","count":3,"extra":7,)"
            R"("flag":true,"inner":{"amount":100,"name":"ferry"},)"
            R"("items":[{"amount":12,"name":"toll"},{"amount":-5,"name":"fine"}],"level":null,)"
            R"("mass":20000.0,"money":-250,"shape":"star","text":"Berlin"})");
}

TEST(RecordForms, LeftOutKeysAndEmptyContainers) {
  sample::Sample s;
  s.items.clear();
  // With a default Sample, extra is left out, level is null, the empty items is "[]" and the
  // default Point is [0.0,0.0].
  EXPECT_EQ(json::serialize(s, json::Form::compact),
            R"({"text":"","count":0,"big":0,"money":0,"mass":0.0,"flag":false,"color":"red",)"
            R"("shape":"circle","level":null,"items":[],"at":[0.0,0.0],"inner":{"name":"","amount":0}})");

  std::string out;
  {
    // Each object or array scope writes its closing bracket when its block ends. The braces
    // therefore decide the nesting, and out is complete only after w's block closes.
    json::Writer w(out, json::Form::pretty);
    auto o = w.object();
    o.field("list", std::vector<int>{});
    { auto inner = o.key("map").object(); }
    {
      auto nested = o.key("nested").array();
      { auto empty = nested.next().array(); }
      // element adds a plain value to the array after the empty inner array.
      nested.element(1);
    }
  }
  EXPECT_EQ(out,
            "{\n"
            "  \"list\": [],\n"
            "  \"map\": {},\n"
            "  \"nested\": [\n"
            "    [],\n"
            "    1\n"
            "  ]\n"
            "}");
  // An empty container stays on one line even in the pretty form.
  EXPECT_EQ(json::serialize(std::vector<int>{}, json::Form::pretty), "[]");
}

TEST(SortedForm, ByteOrderAtEveryDepth) {
  // ordered_json keeps insertion order, which is why compact output repeats the source order.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(
      R"({"b":1,"a":{"z":[{"y":1,"x":2}],"ab":true,"a":null},"\u00e9":0,"Z":[],"a b":"s"})");
  // Byte order puts "Z" before lowercase keys, a key before longer keys it prefixes ("a" before "a
  // b"), and the non-ASCII key after all the ASCII ones.
  EXPECT_EQ(json::serialize(doc, json::Form::sorted),
            R"({"Z":[],"a":{"a":null,"ab":true,"z":[{"x":2,"y":1}]},"a b":"s","b":1,"é":0})");
  // Generic documents keep their order in the other two forms.
  EXPECT_EQ(json::serialize(doc, json::Form::compact),
            R"({"b":1,"a":{"z":[{"y":1,"x":2}],"ab":true,"a":null},"é":0,"Z":[],"a b":"s"})");
}

TEST(SortedForm, NestedRecordsInsideArraysInsideRecords) {
  std::vector<sample::Sample> list(2, sample::full_sample());
  // Only the second element's items change, so the first element must match a lone sorted sample
  // exactly. The extra two characters compared are the opening "[" and the comma after it.
  list[1].items = {{"b", 1}};
  const std::string sorted = json::serialize(list, json::Form::sorted);
  const std::string one = json::serialize(sample::full_sample(), json::Form::sorted);
  EXPECT_EQ(sorted.substr(0, one.size() + 2), "[" + one + ",");
  EXPECT_NE(sorted.find(R"("items":[{"amount":1,"name":"b"}])"), std::string::npos);
}

// Collects what a streaming writer hands out, piece by piece.
class Pieces final : public json::ByteSink {
 public:
  // Each write call is stored as its own piece, so the test can check piece sizes as well as the
  // joined bytes.
  void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
  std::string joined() const {
    std::string out;
    for (const auto& p : pieces) out += p;
    return out;
  }
  std::vector<std::string> pieces;
};

// A stream gets the very bytes a string gets, in pieces no larger than the writer's buffer (but
// in the sorted form, which keeps each value until it is complete).
TEST(Writer, AStreamGetsTheSameBytesInPiecesOfTheBuffer) {
  // With 1500 samples, the output is long enough for the pieces to grow to their cap.
  std::vector<sample::Sample> list(1500, sample::full_sample());
  // Longer than the buffer, and long enough for the pieces to grow to their largest.
  list[1].text = std::string(12 * json::Writer::sink_buffer_size, 'x');
  for (auto form : {json::Form::pretty, json::Form::compact, json::Form::sorted}) {
    Pieces sink;
    json::write(sink, list, form);
    const std::string whole = json::serialize(list, form);
    EXPECT_EQ(sink.joined(), whole);
    if (form != json::Form::sorted) {
      // The pieces grow with the text that has gone out before them, never past an eighth of
      // it once they are bigger than the first.
      std::size_t before = 0;
      std::size_t biggest = 0;
      for (const auto& p : sink.pieces) {
        // For example, once 80,000 bytes have gone out, the next piece may be up to 10,000 bytes,
        // but never more than sink_buffer_size.
        EXPECT_LE(p.size(), std::max(json::Writer::first_sink_buffer_size, before / 8));
        EXPECT_LE(p.size(), json::Writer::sink_buffer_size);
        before += p.size();
        biggest = std::max(biggest, p.size());
      }
      // This shows that the pieces really reach the cap rather than just staying under it.
      EXPECT_EQ(biggest, json::Writer::sink_buffer_size);
    }
  }
  Pieces empty;
  // An empty container written through a stream must still produce "[]".
  json::write(empty, std::vector<int>{}, json::Form::pretty);
  EXPECT_EQ(empty.joined(), "[]");
}

TEST(Writer, PrettyIndentationBeyondAHundredLevels) {
  nlohmann::json doc = 1;
  // This wraps 1 in 150 nested arrays.
  for (int i = 0; i < 150; ++i) doc = nlohmann::json::array({doc});
  std::string expected = "1";
  // The expected text is built from the innermost array outward. At depth d the element is
  // indented 2*(d+1) spaces and the closing bracket 2*d, so the 1 sits at 300 spaces.
  for (int depth = 149; depth >= 0; --depth) {
    const std::string inner(2 * (depth + 1), ' ');
    const std::string outer(2 * depth, ' ');
    expected = "[\n" + inner + expected + "\n" + outer + "]";
  }
  EXPECT_EQ(json::serialize(doc, json::Form::pretty), expected);
}

TEST(Writer, RawInsertsFinishedJson) {
  std::string out;
  {
    json::Writer w(out, json::Form::compact);
    auto o = w.object();
    o.key("reason").value("bad");
    // raw places the given text after the key as it is, without quoting or escaping it.
    o.key("upload").raw(R"({"a":1})");
  }
  EXPECT_EQ(out, R"({"reason":"bad","upload":{"a":1}})");
}

}  // namespace
