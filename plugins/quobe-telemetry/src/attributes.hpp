// Attribute tables: each row maps an attribute name to a field of the block (or of a trailer
// record) and says how the value is stored. The field decides what is written: its type, its
// width and its bounds come from its declaration (fields.hpp), so the configuration, job, gameplay
// and result tables cannot write past a field or in another type than the field's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "fields.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

enum class Store : std::uint8_t {
  // The value must have exactly the type the game documents for the field (a string for a text);
  // any other type, or a string without text, stores nothing. Texts: at most the row's width,
  // zero-padded, no terminator when full.
  exact,
  // Car, bus and result values: a text is cleared and copied terminated; a number of any numeric
  // type is converted to the field's type (clamped, whole part, or 1 for not 0); a value of another
  // type leaves the field as it was.
  converted,
  // An fvector whose x, y and z go to three arrays, one element each.
  split,
};

template <typename Base>
struct AttributeRow {
  const char* name;
  Store store;
  std::uint32_t bound;       // 0 for a single value; else the index must be below it
  std::uint32_t text_width;  // bytes a text may fill; the field's width unless the row says less
  Field<Base> field;         // for split rows, the field of x
  Field<Base> y;             // split rows only
  Field<Base> z;             // split rows only
};

namespace detail {

consteval bool storable(FieldType type) {
  return type != FieldType::fplacement && type != FieldType::dplacement;  // no attribute delivers these
}

template <typename Base>
consteval AttributeRow<Base> attribute_row(const char* name, Store store, Field<Base> target, std::uint32_t bound) {
  if (!storable(target.type) || (store == Store::converted && target.type == FieldType::fvector)) {
    row_does_not_fit_its_field();
  }
  if ((bound == 0) != (target.count == 0) || bound > target.count) {
    row_does_not_fit_its_field();  // an array needs a bound that stays inside it; a single value has none
  }
  return {name, store, bound, target.type == FieldType::text ? target.width : 0, target, {}, {}};
}

}  // namespace detail

// One value, stored as the game gives it.
template <typename Base>
consteval AttributeRow<Base> exact(const char* name, Field<Base> target) {
  return detail::attribute_row(name, Store::exact, target, 0);
}

// A text that may fill only the first `width` bytes of its field; the rest keeps its bytes.
template <typename Base>
consteval AttributeRow<Base> exact_text(const char* name, Field<Base> target, std::uint32_t width) {
  AttributeRow<Base> row = detail::attribute_row(name, Store::exact, target, 0);
  if (target.type != FieldType::text || width == 0 || width > target.width) {
    row_does_not_fit_its_field();
  }
  row.text_width = width;
  return row;
}

// One value per index below `bound` (the whole array unless the row says fewer).
template <typename Base>
consteval AttributeRow<Base> indexed(const char* name, Field<Base> target, std::uint32_t bound = 0) {
  return detail::attribute_row(name, Store::exact, target, bound == 0 ? target.count : bound);
}

// One value, converted.
template <typename Base>
consteval AttributeRow<Base> converted(const char* name, Field<Base> target) {
  return detail::attribute_row(name, Store::converted, target, 0);
}

// An fvector per index below `bound`, split into three float arrays.
template <typename Base>
consteval AttributeRow<Base> split(const char* name, Field<Base> x, Field<Base> y, Field<Base> z, std::uint32_t bound) {
  for (const Field<Base>& axis : {x, y, z}) {
    if (axis.type != FieldType::f32 || axis.count < bound || bound == 0) {
      row_does_not_fit_its_field();
    }
  }
  return {name, Store::split, bound, 0, x, y, z};
}

// Stores the attribute by the row of its name into base (the block, or a trailer record); false
// when the table has no row of that name.
template <typename Base>
bool store_named(std::type_identity_t<std::span<const AttributeRow<Base>>> rows, const sdk::NamedValue& attribute,
                 Base& base);

}  // namespace quobe::plugin
