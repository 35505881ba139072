/*
 * Tests for the JSON reader: exact error messages and positions, key order and unknown keys,
 * nesting limits, lists cut short, values captured for later, and number precision and kinds. Most
 * checks run twice: on the text whole, and through PieceSource, which hands the same text out a
 * few bytes at a time, so that where a piece ends never changes the outcome. Records come from
 * sample.hpp. Nest and Event have their own read_json overloads, written with the lower-level
 * Reader, ArrayReader and ObjectReader.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"
#include "piece_source.hpp"
#include "sample.hpp"

namespace json = quobe::json;
using sample::Sample;

namespace {

using json::test::PieceSource;

// Parses text whole as T. Success gives "(read)", which equals no expected message, so a case that
// wrongly reads fails its comparison instead of passing silently.
template <class T = Sample>
std::string error_of(std::string_view text) {
  auto result = json::parse<T>(text);
  return result ? std::string("(read)") : result.error().text();
}

// As error_of, but the text comes from a source handing out at most piece bytes for each read.
template <class T = Sample>
std::string streamed_error_of(std::string_view text, std::size_t piece) {
  PieceSource source(text, piece);
  auto result = json::parse<T>(source);
  return result ? std::string("(read)") : result.error().text();
}

struct ErrorCase {
  std::string input;
  std::string error;
};

// Positions point at the last byte the reader consumed before it stopped.
std::vector<ErrorCase> error_cases() {
  // The value opens 200 lists, far past the depth limit. The expected column 132 is the five bytes
  // of {"x": plus 127 brackets, where the reader stops.
  const std::string deep = "{\"x\":" + std::string(200, '[');
  return {
      // the document as a whole
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{\"text\":\"a\",\"count\":1}", "expected value at line 1 column 1"},
      {R"({"text":"a","count":1} x)", "trailing characters at line 1 column 24"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {"[]", "invalid type: sequence, expected struct Sample at line 1 column 0"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      // keys
      {R"({"text":"a","text":"b","count":1})", "duplicate field `text` at line 1 column 18"},
      {R"({})", "missing field `text` at line 1 column 2"},
      {R"({"count":1})", "missing field `text` at line 1 column 11"},
      {R"({"text":"a"})", "missing field `count` at line 1 column 12"},
      {R"({"count":1,"inner":{"name":"x"}})", "missing field `amount` at line 1 column 31"},
      // types and ranges
      {R"({"text":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"text":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"text":"a","count":12.5})",
       "invalid type: floating point `12.5`, expected u32 at line 1 column 24"},
      {R"({"text":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"big":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"money":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      {R"({"money":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 29"},
      {R"({"extra":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"flag":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {R"({"flag":tru})", "expected ident at line 1 column 12"},
      {R"({"items":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"at":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 9"},
      {R"({"at":[1,2,3]})", "trailing characters at line 1 column 12"},
      {R"({"at":"x"})", "invalid type: string \"x\", expected a tuple of size 2 at line 1 column 9"},
      {"{\"at\": [\n  1\n]}", "invalid length 1, expected a tuple of size 2 at line 3 column 1"},
      {"{\"at\": [\n  1,\n  2.5x\n]}", "trailing characters at line 3 column 6"},
      {"{\"at\": [\n  1,\n  -\n]}", "invalid number at line 4 column 0"},
      {R"({"color":"blue"})", "unknown variant `blue`, expected `red` or `green` at line 1 column 15"},
      {R"({"shape":"oval"})",
       "unknown variant `oval`, expected one of `circle`, `square`, `star` at line 1 column 15"},
      {R"({"color":1})", "invalid type: integer `1`, expected `red` or `green` at line 1 column 10"},
      {"{\n  \"text\": \"a\",\n  \"count\": \"x\"\n}",
       "invalid type: string \"x\", expected u32 at line 3 column 14"},
      // syntax
      {R"({"text":"ab)", "EOF while parsing a string at line 1 column 11"},
      {R"({"text":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"text":"a",)", "EOF while parsing a value at line 1 column 12"},
      {"{\"text\":\"a\",\n", "EOF while parsing a value at line 2 column 0"},
      {R"({"text")", "EOF while parsing an object at line 1 column 7"},
      {R"({"text" 1})", "expected `:` at line 1 column 9"},
      {R"({"text":"a" "b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"text":"a",})", "trailing comma at line 1 column 13"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"items":[{"name":"a","amount":1},]})", "trailing comma at line 1 column 35"},
      {R"({"items":[{"name":"a","amount":1} 2]})", "expected `,` or `]` at line 1 column 35"},
      {R"({"items":[)", "EOF while parsing a list at line 1 column 10"},
      {R"({"text":"\x"})", "invalid escape at line 1 column 11"},
      // at the first digit that is wrong
      {R"({"text":"\u12zz"})", "invalid escape at line 1 column 14"},
      {R"({"text":"\uz123"})", "invalid escape at line 1 column 12"},
      {R"({"text":"\ud800\udcz0"})", "invalid escape at line 1 column 20"},
      {R"({"text":"\ud800"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"text":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"text":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"text\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"text\":\"\xFF\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"mass":01})", "invalid number at line 1 column 10"},
      {R"({"mass":-x})", "invalid number at line 1 column 10"},
      {R"({"mass":1.})", "invalid number at line 1 column 11"},
      {R"({"mass":1e999})", "number out of range at line 1 column 13"},
      {R"({"mass":x})", "expected value at line 1 column 9"},
      // nesting: an unknown key's value is checked too, and may not go arbitrarily deep
      {R"({"unknown":[1,],"text":"a","count":1})", "trailing comma at line 1 column 15"},
      {R"({"unknown":[1,}],"text":"a","count":1})", "expected value at line 1 column 15"},
      {deep, "recursion limit exceeded at line 1 column 132"},
  };
}

TEST(ReaderErrors, MessagesAndPositions) {
  for (const auto& c : error_cases()) EXPECT_EQ(error_of(c.input), c.error) << c.input;
}

// A document read from a source comes in pieces that end anywhere: inside a number, a string, an
// escape, a literal, between a line feed and what follows it.
TEST(ReaderErrors, TheSameFromASourceInPiecesOfAnySize) {
  for (const auto& c : error_cases()) {
    // Pieces of 1 byte cut between every two bytes. Sizes 2, 3 and 7 move the cuts, so each case
    // is cut inside its strings, escapes, numbers and literals somewhere.
    for (const std::size_t piece : {1, 2, 3, 7}) {
      EXPECT_EQ(streamed_error_of(c.input, piece), c.error) << c.input << " in pieces of " << piece;
    }
  }
}

// Longer than the reader's buffer: where the error stands after many lines and refills, and a
// document that reads well reads the same.
TEST(ReaderErrors, PositionsFarIntoALongDocument) {
  std::vector<sample::Inner> items(6000, sample::Inner{"toll", 12});
  const std::string good = json::serialize(items, json::Form::pretty);
  ASSERT_GT(good.size(), 4 * json::Reader::buffer_size);
  using Items = std::vector<sample::Inner>;
  const std::string body = good.substr(0, good.size() - 2);  // without the last line feed and "]"
  const ErrorCase cases[] = {
      {body + ",\n  {\"name\": \"x\", \"amount\": 1.5}\n]",
       "invalid type: floating point `1.5`, expected i64 at line 24002 column 29"},
      {body + ",\n  {\"name\": \"a\n\"}\n]",
       "control character (\\u0000-\\u001F) found while parsing a string at line 24003 column 0"},
      {good + " x", "trailing characters at line 24002 column 3"},
      {good.substr(0, good.size() - 1), "EOF while parsing a list at line 24002 column 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<Items>(c.input), c.error);
    // The whole text and two piece sizes must give the same message and the same far position.
    for (const std::size_t piece : {1000, 65536}) {
      EXPECT_EQ(streamed_error_of<Items>(c.input, piece), c.error) << piece;
    }
  }
  // Reading a good document from a source must refill many times and still give back every
  // element.
  PieceSource source(good, 5000);
  auto back = json::parse<Items>(source);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, items);
}

// Lists nested `levels` deep around a pair of numbers.
struct Nest {
  std::size_t levels = 0;
};

// Reads a std::array of two doubles when no levels are left, and otherwise one list whose elements
// are each a Nest one level shallower. The result of the inner read is not looked at here: r.ok()
// after the loop reports whatever failed inside.
bool read_json(json::Reader& r, Nest& nest) {
  if (nest.levels == 0) {
    std::array<double, 2> pair{};
    return r.read(pair);
  }
  json::ArrayReader a(r, "a sequence");
  while (a.next()) {
    Nest inner{nest.levels - 1};
    r.read(inner);
  }
  return r.ok();
}

TEST(ReaderErrors, NestingUpToTheLimitIsRead) {
  const std::size_t depth = json::Reader::max_depth;
  // max_depth lists nested in each other read. One more, in too_deep, must fail with the depth
  // message.
  const std::string ok = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(json::parse<nlohmann::json>(ok).has_value());
  const std::string too_deep = "[" + ok + "]";
  EXPECT_EQ(json::parse<nlohmann::json>(too_deep).error().message, "recursion limit exceeded");

  // The same for a pair of numbers, which is read on a shorter path.
  const std::string pair = std::string(depth - 1, '[') + "[1,2]" + std::string(depth - 1, ']');
  json::Reader at_the_limit(pair);
  Nest nest{depth - 1};
  EXPECT_TRUE(at_the_limit.read(nest) && at_the_limit.finish());
  // One more bracket, read with levels = depth, goes past the limit on the pair's path as well.
  const std::string deeper = "[" + pair + "]";
  json::Reader beyond(deeper);
  nest.levels = depth;
  ASSERT_FALSE(beyond.read(nest));
  EXPECT_EQ(beyond.error().message, "recursion limit exceeded");
}

TEST(Reader, KeysInAnyOrderUnknownKeysSkippedNullIsAbsent) {
  // "zzz" is unknown, so it is skipped, nested values and all, and its second appearance is no
  // duplicate. The escapes decode, including a surrogate pair, and \n\t\r count as whitespace
  // between members. "extra":null leaves the optional empty, -0 reads as integer 0, and 1e-999
  // underflows to 0.0, while 1e999 is an error among the error cases.
  auto s = json::parse<Sample>(
      R"( {"zzz":[1,{"a":[]}],"count":2,"zzz":"again","text":"t\u00e9\ud83d\ude9a\/",)"
      "\n\t\r"
      R"("extra":null,"mass":20000,"money":-0,"level":1e-999} )");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->text, "t\xC3\xA9\xF0\x9F\x9A\x9A/");
  EXPECT_EQ(s->count, 2u);
  EXPECT_EQ(s->mass, 20000.0);
  EXPECT_EQ(s->money, 0);
  EXPECT_FALSE(s->extra.has_value());
  EXPECT_EQ(s->level, 0.0);
  // Keys absent from the text leave the record's defaults in place.
  EXPECT_EQ(s->color, sample::Color::red);  // the default
}

TEST(Reader, EveryFormReadsBackTheSameRecord) {
  const Sample original = sample::full_sample();
  // Each form, sorted included, is written and read back to the same record, so key order and
  // whitespace never change what is read.
  for (auto form : {json::Form::pretty, json::Form::compact, json::Form::sorted}) {
    auto back = json::parse<Sample>(json::serialize(original, form));
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, original);
  }
}

TEST(Reader, ArrayOfRecordsReportsTheBadElementWhereItIs) {
  auto list = json::parse<std::vector<sample::Inner>>(
      "[\n  {\"name\": \"a\", \"amount\": 1},\n  {\"name\": \"b\"}\n]");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().text(), "missing field `amount` at line 3 column 15");
}

// A list read whole gives what parse gives; one cut short also gives the elements read whole
// before its end, and one that is wrong before its end gives none of them, whether it comes whole
// or in pieces.
TEST(Reader, AListCutShortKeepsTheElementsBeforeTheCut) {
  const std::string a = R"({"name": "a", "amount": 1})";
  const std::string b = R"({"name": "b", "amount": 2})";
  struct Case {
    std::string text;
    std::vector<std::string> before_cut;  // names
  };
  const Case cases[] = {
      {"[" + a + ", " + b + "]", {}},
      {"[" + a + ", " + b + "] ", {}},
      {"[" + a + ", " + b, {"a", "b"}},
      {"[" + a + ", " + b + ",\n  ", {"a", "b"}},
      {"[" + a + ", " + b.substr(0, 12), {"a"}},
      {"[" + a + ", {\"name\": \"b\", \"amount\": 2", {"a"}},
      {"[" + a.substr(0, 20), {}},
      {"[", {}},
      {"", {}},
      // Wrong, not cut: nothing is kept.
      {"[" + a + ", " + b + "] x", {}},
      {"[" + a + ", 5, " + b, {}},
      {"[" + a + ", {\"name\": \"b\"}, " + b, {}},
      {"{" + a, {}},
  };
  for (const Case& c : cases) {
    // Piece 0 reads the text whole through its own Reader. 1 and 7 stream it. streamed is built in
    // every round but used only when piece is not 0.
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      json::test::PieceSource source(c.text, piece);
      json::Reader streamed(source);
      json::Reader whole(c.text);
      const auto reading = piece == 0 ? json::parse_list<sample::Inner>(whole)
                                      : json::parse_list<sample::Inner>(streamed);
      const auto strict = json::parse<std::vector<sample::Inner>>(c.text);
      // parse_list must succeed exactly when strict parsing of the whole list does, and fail with
      // an equal error.
      ASSERT_EQ(reading.list.has_value(), strict.has_value()) << c.text;
      if (strict) {
        EXPECT_EQ(*reading.list, *strict) << c.text;
      } else {
        EXPECT_EQ(reading.list.error(), strict.error()) << c.text << " in pieces of " << piece;
      }
      std::vector<std::string> names;
      for (const auto& inner : reading.before_cut) names.push_back(inner.name);
      EXPECT_EQ(names, c.before_cut) << c.text << " in pieces of " << piece;
    }
  }
}

// A record whose type tag may come after the fields it governs, read with the lower-level API.
struct Event {
  std::uint64_t at_ms = 0;
  std::variant<sample::Inner, std::int64_t> body;  // "named" or "plain"
};

// The "type" key decides how "name" and "amount" are read, and it may come after them. Both are
// captured as raw text during the one pass over the keys, and read only once the type is known.
bool read_json(json::Reader& r, Event& e) {
  json::ObjectReader obj(r, "struct Event");
  std::optional<std::string> type;
  json::RawValue name, amount;
  while (auto key = obj.next()) {
    if (*key == "at_ms") {
      obj.read(e.at_ms);
    } else if (*key == "type") {
      obj.read(type.emplace());
    } else if (*key == "name") {
      name = obj.value().capture();
    } else if (*key == "amount") {
      amount = obj.value().capture();
    }
  }
  // Fails with a missing-field error when at_ms or type never came, so *type below is always set.
  if (!obj.require({"at_ms", "type"})) return false;
  // A value that never came is reported as missing, at the end of the object. A captured one is
  // read by a Reader of its own, and a failure is copied into r, so the record's reading fails
  // with that error and its place.
  auto read_later = [&](const json::RawValue& raw, auto& out, std::string_view key) {
    if (!raw.captured()) return obj.missing(key);
    json::Reader later(raw);
    if (!later.read(out)) r.fail_with(later.error());
    return r.ok();
  };
  // Any type other than "named" is read as plain, and a captured "name" is then ignored.
  if (*type == "named") {
    sample::Inner inner;
    if (!read_later(name, inner.name, "name") || !read_later(amount, inner.amount, "amount")) {
      return false;
    }
    e.body = inner;
  } else {
    std::int64_t value = 0;
    if (!read_later(amount, value, "amount")) return false;
    e.body = value;
  }
  return true;
}

TEST(Reader, CapturedValuesAreReadLaterWithTheirOwnPositions) {
  // The name and amount come before the type and are still read once it is known.
  auto e = json::parse<Event>(R"({"name":"x","amount":5,"type":"named","at_ms":7})");
  ASSERT_TRUE(e.has_value()) << e.error().text();
  EXPECT_EQ(e->at_ms, 7u);
  EXPECT_EQ(std::get<sample::Inner>(e->body), (sample::Inner{"x", 5}));

  auto bad = json::parse<Event>("{\"amount\":\n\"5\",\"type\":\"plain\",\"at_ms\":7}");
  EXPECT_EQ(bad.error().text(), "invalid type: string \"5\", expected i64 at line 2 column 3");
  auto missing = json::parse<Event>(R"({"type":"named","at_ms":7,"name":"x"})");
  // Column 37 is the object's closing brace, where the absence of "amount" becomes known.
  EXPECT_EQ(missing.error().text(), "missing field `amount` at line 1 column 37");
}

// From a source, a captured value is kept whole however long it is, and one that fails reports
// its place in the whole document, after values that were skipped without being kept.
TEST(Reader, CapturedValuesFromASourceLongerThanItsBuffer) {
  // The name is three reader buffers long, so a capture from a source must keep the value whole
  // across refills.
  const std::string long_name(3 * json::Reader::buffer_size, 'n');
  const std::string text = "{\n  \"name\": \"" + long_name +
                           "\",\n  \"amount\": 5,\n  \"type\": \"named\",\n  \"at_ms\": 7\n}";
  // The unknown key's list is longer than two buffers. It is skipped without being kept, and its
  // line feeds must still be counted.
  std::string skipped = "[0";
  while (skipped.size() < 2 * json::Reader::buffer_size) skipped += ",\n  12.5";
  const std::string bad = "{\n  \"unknown\": " + skipped + "],\n  \"amount\":\n  \"5\",\n  \"type\": " +
                          "\"plain\",\n  \"at_ms\": 7\n}";
  const auto skipped_lines = std::count(skipped.begin(), skipped.end(), '\n');
  const std::string bad_error = "invalid type: string \"5\", expected i64 at line " +
                                std::to_string(4 + skipped_lines) + " column 5";
  EXPECT_EQ(error_of<Event>(bad), bad_error);
  for (const std::size_t piece : {1, 4096, 1 << 20}) {
    PieceSource source(text, piece);
    auto e = json::parse<Event>(source);
    ASSERT_TRUE(e.has_value()) << e.error().text();
    EXPECT_EQ(std::get<sample::Inner>(e->body), (sample::Inner{long_name, 5}));
    EXPECT_EQ(streamed_error_of<Event>(bad, piece), bad_error);
  }
}

// Every number is read as the double nearest to it, whatever its length and its form, and the same
// whole and from a source whose pieces cut it anywhere.
TEST(ReaderNumbers, NearestDoubleWholeAndStreamed) {
  // A fixed seed makes the 10,000 literals the same on every run.
  std::mt19937_64 random(20260405);
  for (int i = 0; i < 10000; ++i) {
    // 1 to 24 digits, the first never 0. For digits "12345", point 2 gives "12.345", point 0 gives
    // "0.", up to five zeros, then the digits, and point 5 or 6 gives "12345".
    std::string digits(1 + random() % 24, '0');
    for (char& d : digits) d = static_cast<char>('0' + random() % 10);
    digits[0] = static_cast<char>('1' + random() % 9);
    // Digits on both sides of the point, before it only, or after "0." and some zeros.
    std::string literal = random() % 2 == 0 ? "-" : "";
    if (const std::size_t point = random() % (digits.size() + 2); point == 0) {
      literal += "0." + std::string(random() % 6, '0') + digits;
    } else if (point < digits.size()) {
      literal += digits.substr(0, point) + "." + digits.substr(point);
    } else {
      literal += digits;
    }
    // One literal in eight gets an exponent from -20 to 19.
    if (random() % 8 == 0) literal += "e" + std::to_string(static_cast<int>(random() % 40) - 20);
    double expected = 0;
    // std::from_chars rounds to the nearest double, which the reader must match.
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    // The second copy follows a line feed, so each piece size cuts the two copies at different
    // places.
    const std::string text = "[" + literal + ",\n  " + literal + "]";
    auto whole = json::parse<std::vector<double>>(text);
    ASSERT_TRUE(whole.has_value()) << text << ": " << whole.error().text();
    PieceSource source(text, 1 + random() % 8);
    auto streamed = json::parse<std::vector<double>>(source);
    ASSERT_TRUE(streamed.has_value()) << text << ": " << streamed.error().text();
    for (const double read : {(*whole)[0], (*whole)[1], (*streamed)[0], (*streamed)[1]}) {
      // Comparing bit patterns demands the very same double, not one that only compares equal.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected)) << text;
    }
  }
}

// Integers stay integers up to the limits of their type; past them they are floats.
TEST(ReaderNumbers, IntegersAtTheLimits) {
  using I = std::numeric_limits<std::int64_t>;
  using U = std::numeric_limits<std::uint64_t>;
  // Each literal's value carries the kind it must be read as. Non-negative integers come back
  // unsigned and negative ones signed, up to each type's limit. One past the limit becomes a
  // float, and so does every literal with a point.
  const struct {
    const char* literal;
    nlohmann::json value;
  } cases[] = {
      {"0", 0u},
      {"-0", 0},
      {"9999999999999999999", 9999999999999999999u},
      {"18446744073709551615", U::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775808", I::min()},
      {"-9223372036854775809", -9223372036854775809.0},
      {"-9999999999999999999", -9999999999999999999.0},
      {"-0.0", -0.0},
      {"0.0000000000000000001", 1e-19},
  };
  for (const auto& c : cases) {
    // Each literal is read both inside a list and as the whole document, where it ends at the end
    // of the text.
    for (const std::string& text : {"[" + std::string(c.literal) + "]", std::string(c.literal)}) {
      auto read = json::parse<nlohmann::json>(text);
      ASSERT_TRUE(read.has_value()) << text << ": " << read.error().text();
      const auto& value = read->is_array() ? read->at(0) : *read;
      EXPECT_EQ(value.type(), c.value.type()) << text;
      EXPECT_EQ(value, c.value) << text;
      // -0.0 equals 0.0, so the sign is checked on its own.
      if (value.is_number_float()) {
        EXPECT_EQ(std::signbit(value.get<double>()), std::signbit(c.value.get<double>())) << text;
      }
    }
  }
}

TEST(Reader, GenericDocumentsKeepOrderAndNumberKinds) {
  // A generic document accepts the duplicate "b": its later value replaces the first in the first
  // one's place. 2.0 stays a float, 18446744073709551615 stays an integer, and one more becomes a
  // float, written in its shortest form.
  auto doc = json::parse<nlohmann::ordered_json>(
      R"({"b":1,"a":-2,"c":2.0,"d":18446744073709551615,"e":18446744073709551616,"b":[true,null,"s"]})");
  ASSERT_TRUE(doc.has_value()) << doc.error().text();
  EXPECT_EQ(json::serialize(*doc, json::Form::compact),
            R"({"b":[true,null,"s"],"a":-2,"c":2.0,"d":18446744073709551615,"e":1.8446744073709552e19})");
  auto bad = json::parse<nlohmann::json>("{\"a\":[1,2,]}");
  // Column 11 is the "]" right after the trailing comma.
  EXPECT_EQ(bad.error().text(), "trailing comma at line 1 column 11");
}

}  // namespace
