/*
 * Stores one named attribute of a configuration, job, gameplay or result event into the block or a
 * trailer record, following the row its name finds in a table. store_named looks the name up with
 * find_row. store_attribute then checks the attribute's index against the row's bound and picks a
 * writer by the row's Store kind. store_exact writes only when the value has the field's own type,
 * store_converted turns any number into the field's type, and split rows send an fvector's three
 * components to three float arrays. Every write goes through memcpy into the byte address the
 * field gives for the chosen element.
 */
#include "attributes.hpp"

#include <cstring>

namespace quobe::plugin {

namespace {

// The row of the table whose name equals the attribute's name, or null.
template <typename Base>
const AttributeRow<Base>* find_row(std::span<const AttributeRow<Base>> rows, const char* name) {
  // A null name matches no row, and strcmp is never handed a null pointer.
  if (name == nullptr) {
    return nullptr;
  }
  // This is a linear scan where the first match wins, so a name repeated in a table only ever
  // reaches its earlier row.
  for (const AttributeRow<Base>& row : rows) {
    if (std::strcmp(row.name, name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

template <typename T>
void put(unsigned char* target, T value) {
  // memcpy needs no alignment of target for T; it copies exactly sizeof(T) bytes.
  std::memcpy(target, &value, sizeof(value));
}

// Stores the value's member only when the value has the type the game documents for the field.
template <typename T>
void put_typed(unsigned char* target, const sdk::Value& value, sdk::ValueType type, T sdk::Value::*member) {
  // A value of any other type leaves the target's bytes as they were.
  if (value.type == type) {
    put(target, value.*member);
  }
}

// The value as the game gives it, when its type is the field's.
void store_exact(FieldType type, std::uint32_t text_width, const sdk::Value& value, unsigned char* target) {
  switch (type) {
    case FieldType::text:
      if (is_text(value)) {
        // The width is the row's text_width, which exact_text may set below the field's width so
        // the bytes after it keep their contents.
        plain_copy(reinterpret_cast<char*>(target), text_width, value.string);
      }
      return;
    case FieldType::flag:
      if (value.type == sdk::value_type::boolean) {
        // Any nonzero byte is stored as 1, so the flag is always 0 or 1.
        put<std::uint8_t>(target, value.boolean != 0 ? 1 : 0);
      }
      return;
    case FieldType::u32:
      return put_typed(target, value, sdk::value_type::u32, &sdk::Value::u32);
    case FieldType::s32:
      return put_typed(target, value, sdk::value_type::s32, &sdk::Value::s32);
    case FieldType::u64:
      return put_typed(target, value, sdk::value_type::u64, &sdk::Value::u64);
    case FieldType::s64:
      return put_typed(target, value, sdk::value_type::s64, &sdk::Value::s64);
    case FieldType::f32:
      return put_typed(target, value, sdk::value_type::f32, &sdk::Value::f32);
    case FieldType::fvector:
      if (value.type == sdk::value_type::fvector) {
        put(target, tel::FVector{value.fvector.x, value.fvector.y, value.fvector.z});
      }
      return;
    case FieldType::fplacement:
    case FieldType::dplacement:
      return;  // no attribute row has such a field
  }
}

// A text terminated, a number of any numeric type converted to the field's type.
void store_converted(FieldType type, std::uint32_t text_width, const sdk::Value& value, unsigned char* target) {
  // copy_text receives the whole value and deals with texts itself, whatever the value's type.
  if (type == FieldType::text) {
    copy_text(reinterpret_cast<char*>(target), text_width, value);
    return;
  }
  // An empty result means the value is not a number, and the field keeps what it held.
  const std::optional<double> number = value_as_number(value);
  if (!number) {
    return;
  }
  switch (type) {
    case FieldType::flag:
      // Any nonzero number stores 1, so -3, 0.5 and NaN all give 1.
      put<std::uint8_t>(target, *number != 0.0 ? 1 : 0);
      return;
    case FieldType::u32:
      put(target, clamped_u32(*number));
      return;
    case FieldType::s32:
      put(target, whole_s32(*number));
      return;
    case FieldType::u64:
      put(target, clamped_u64(*number));
      return;
    case FieldType::s64:
      put(target, whole_s64(*number));
      return;
    case FieldType::f32:
      put(target, to_f32(*number));
      return;
    default:
      return;  // no converted row has such a field
  }
}

template <typename Base>
void store_attribute(const AttributeRow<Base>& row, const sdk::NamedValue& attribute, Base& base) {
  // Single-value rows always write element 0 and ignore attribute.index.
  std::uint32_t element = 0;
  if (row.bound != 0) {
    // An index at or past the bound is dropped silently; with bound 4, index 4 (or no_index)
    // stores nothing.
    if (attribute.index >= row.bound) {
      return;
    }
    element = attribute.index;
  }
  const sdk::Value& value = attribute.value;
  switch (row.store) {
    case Store::exact:
      store_exact(row.field.type, row.text_width, value, row.field.at(base, element));
      return;
    case Store::converted:
      store_converted(row.field.type, row.text_width, value, row.field.at(base, element));
      return;
    case Store::split:
      // Each component goes to the same element of its own array; a value that is not an fvector
      // writes none of the three.
      if (value.type == sdk::value_type::fvector) {
        put(row.field.at(base, element), value.fvector.x);
        put(row.y.at(base, element), value.fvector.y);
        put(row.z.at(base, element), value.fvector.z);
      }
      return;
  }
}

}  // namespace

template <typename Base>
bool store_named(std::type_identity_t<std::span<const AttributeRow<Base>>> rows, const sdk::NamedValue& attribute,
                 Base& base) {
  const AttributeRow<Base>* row = find_row(rows, attribute.name);
  if (row == nullptr) {
    return false;
  }
  store_attribute(*row, attribute, base);
  return true;
}

// The template is defined in this file, so these explicit instantiations are the only ones other
// files can link against.
template bool store_named<Block>(std::span<const AttributeRow<Block>>, const sdk::NamedValue&, Block&);
template bool store_named<Trailer>(std::span<const AttributeRow<Trailer>>, const sdk::NamedValue&, Trailer&);

}  // namespace quobe::plugin
