/*
 * Converts between the Reader/Writer pair and nlohmann's json and ordered_json, with one template
 * each way for both json types. Reading dispatches on the kind of the next value and builds the
 * matching json value, recursing into arrays and objects; writing walks a json value and emits
 * each part through the Writer.
 */
#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"

namespace quobe::json {

// Errors travel only through the Reader: the result is r.ok(), so a failure inside a nested
// element, whose own result is ignored, still surfaces at the top.
struct GenericAccess {
  template <class J>
  static bool read(Reader& r, J& out) {
    switch (r.peek()) {
      case Kind::null:
        r.read_null_if_present();
        out = nullptr;
        break;
      case Kind::boolean: {
        bool b = false;
        r.read_bool(b);
        out = b;
        break;
      }
      case Kind::number: {
        Reader::Number n;
        if (!r.parse_number(n)) return false;
        // Integers keep their unsigned or negative type, so json stores them as number_unsigned or
        // number_integer; only literals that are no integer, or do not fit 64 bits, become
        // number_float.
        switch (n.type) {
          case Reader::Number::Type::unsigned_int: out = n.u; break;
          case Reader::Number::Type::negative_int: out = n.i; break;
          case Reader::Number::Type::floating: out = n.f; break;
        }
        break;
      }
      case Kind::string: {
        std::string s;
        r.read_string(s);
        out = std::move(s);
        break;
      }
      case Kind::array: {
        out = J::array();
        ArrayReader a(r, "a sequence");
        while (a.next()) {
          J element;
          read(r, element);
          out.push_back(std::move(element));
        }
        break;
      }
      case Kind::object: {
        out = J::object();
        ObjectReader o(r, "a map");
        while (auto key = o.next()) {
          std::string name(*key);
          J member;
          // any_value rather than value, so a repeated key is no error here; assigning through
          // out[name] keeps the last one.
          read(o.any_value(), member);
          out[name] = std::move(member);
        }
        break;
      }
      case Kind::end:
        // peek also returns end after an earlier error, so EOF is reported only when nothing
        // failed before.
        if (r.ok()) r.fail_peek("EOF while parsing a value");
        break;
      case Kind::other: r.fail_peek("expected value"); break;
    }
    return r.ok();
  }
};

namespace {

template <class J>
void write_generic(Writer& w, const J& v) {
  using nlohmann::detail::value_t;
  switch (v.type()) {
    case value_t::boolean: w.value(v.template get<bool>()); break;
    case value_t::number_integer: w.value(v.template get<std::int64_t>()); break;
    case value_t::number_unsigned: w.value(v.template get<std::uint64_t>()); break;
    case value_t::number_float: w.value(v.template get<double>()); break;
    case value_t::string: w.value(v.template get_ref<const std::string&>()); break;
    case value_t::array: {
      auto a = w.array();
      for (const auto& element : v) write_generic(a.next(), element);
      break;
    }
    case value_t::object: {
      auto o = w.object();
      for (const auto& [key, member] : v.items()) write_generic(o.key(key), member);
      break;
    }
    // Null, and every json type without a case above, is written as null.
    default: w.null(); break;
  }
}

}  // namespace

bool read_json(Reader& r, nlohmann::json& out) { return GenericAccess::read(r, out); }
bool read_json(Reader& r, nlohmann::ordered_json& out) { return GenericAccess::read(r, out); }
void write_json(Writer& w, const nlohmann::json& v) { write_generic(w, v); }
void write_json(Writer& w, const nlohmann::ordered_json& v) { write_generic(w, v); }

}  // namespace quobe::json
