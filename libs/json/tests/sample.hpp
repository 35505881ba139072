/*
 * Defines small test records with the write_json and read_json overloads that serialize and parse
 * them: two enums, a Point, a nested Inner, and a Sample that holds one member of each kind. Each
 * enum maps to text through a json_enum_texts table. Point goes out as a two-element array. Inner
 * and Sample write their fields in declaration order and read them back through read_object, which
 * takes required and defaulted fields. full_sample builds a fully filled Sample for the writer
 * tests, and the defaulted equality operators let tests compare records.
 */
#pragma once
// Small records that exercise every kind of member the tracker's records have.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quobe/json/json.hpp"

namespace sample {

namespace json = quobe::json;

enum class Color { red, green };
enum class Shape { circle, square, star };

// The Color argument only selects this overload. Each pair gives the text written for one
// enumerator, so Color::green goes out as "green".
constexpr std::array<json::EnumText<Color>, 2> json_enum_texts(Color) {
  return {{{Color::red, "red"}, {Color::green, "green"}}};
}
constexpr std::array<json::EnumText<Shape>, 3> json_enum_texts(Shape) {
  return {{{Shape::circle, "circle"}, {Shape::square, "square"}, {Shape::star, "star"}}};
}

struct Point {
  double x = 0;
  double z = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Point is written as the array [x, z] rather than as an object, so full_sample's at {12.5, -0.25}
// appears as [12.5,-0.25].
inline void write_json(json::Writer& w, const Point& p) { w.value(std::array{p.x, p.z}); }
inline bool read_json(json::Reader& r, Point& p) {
  // Reading goes into a temporary array, and p is assigned only after the read succeeds, so a
  // failed read leaves p as it was.
  std::array<double, 2> xz{};
  if (!r.read(xz)) return false;
  p = {xz[0], xz[1]};
  return true;
}

struct Inner {
  std::string name;
  std::int64_t amount = 0;
  friend bool operator==(const Inner&, const Inner&) = default;
};

inline void write_json(json::Writer& w, const Inner& v) {
  auto o = w.object();
  o.field("name", v.name);
  o.field("amount", v.amount);
}
inline bool read_json(json::Reader& r, Inner& v) {
  return json::read_object(r, "struct Inner", json::required("name", v.name),
                           json::required("amount", v.amount));
}

struct Sample {
  std::string text;
  std::uint32_t count = 0;
  std::uint64_t big = 0;
  std::int64_t money = 0;
  double mass = 0;
  bool flag = false;
  Color color = Color::red;
  Shape shape = Shape::circle;
  std::optional<std::uint32_t> extra;  // left out when absent
  std::optional<double> level;         // written as null when absent
  std::vector<Inner> items;
  Point at;
  Inner inner;
  friend bool operator==(const Sample&, const Sample&) = default;
};

inline void write_json(json::Writer& w, const Sample& v) {
  auto o = w.object();
  o.field("text", v.text);
  o.field("count", v.count);
  o.field("big", v.big);
  o.field("money", v.money);
  o.field("mass", v.mass);
  o.field("flag", v.flag);
  o.field("color", v.color);
  o.field("shape", v.shape);
  // An empty extra leaves its key out entirely, while level below goes through field and is
  // written as null.
  o.optional_field("extra", v.extra);
  o.field("level", v.level);
  o.field("items", v.items);
  o.field("at", v.at);
  o.field("inner", v.inner);
}

// text and count are required; everything else has a default.
inline bool read_json(json::Reader& r, Sample& v) {
  return json::read_object(
      r, "struct Sample", json::required("text", v.text), json::required("count", v.count),
      json::defaulted("big", v.big), json::defaulted("money", v.money),
      json::defaulted("mass", v.mass), json::defaulted("flag", v.flag),
      json::defaulted("color", v.color), json::defaulted("shape", v.shape),
      json::defaulted("extra", v.extra), json::defaulted("level", v.level),
      json::defaulted("items", v.items), json::defaulted("at", v.at),
      json::defaulted("inner", v.inner));
}

inline Sample full_sample() {
  Sample s;
  s.text = "Berlin";
  s.count = 3;
  // This is the largest std::uint64_t, which checks that the top of the unsigned range is written
  // as plain digits.
  s.big = 18446744073709551615u;
  s.money = -250;
  s.mass = 20000.0;
  s.flag = true;
  s.color = Color::green;
  s.shape = Shape::star;
  // extra is set while level stays empty, so the full sample shows both a present optional and a
  // null.
  s.extra = 7;
  // The second item has a negative amount, which exercises signed integers inside array elements.
  s.items = {{"toll", 12}, {"fine", -5}};
  s.at = {12.5, -0.25};
  s.inner = {"ferry", 100};
  return s;
}

}  // namespace sample
