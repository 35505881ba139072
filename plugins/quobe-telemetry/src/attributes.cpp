#include "attributes.hpp"

#include <cstring>

namespace quobe::plugin {

namespace {

// The row of the table whose name equals the attribute's name, or null.
const AttributeRow* find_row(std::span<const AttributeRow> rows, const char* name) {
  if (name == nullptr) {
    return nullptr;
  }
  for (const AttributeRow& row : rows) {
    if (std::strcmp(row.name, name) == 0) {
      return &row;
    }
  }
  return nullptr;
}

std::size_t element_width(const AttributeRow& row) {
  switch (row.setter) {
    case Setter::plain_text:
    case Setter::terminated_text:
      return row.width;
    case Setter::boolean:
    case Setter::number_flag:
      return 1;
    case Setter::u64:
    case Setter::s64:
    case Setter::number_u64:
    case Setter::number_s64:
      return 8;
    case Setter::fvector:
      return sizeof(tel::FVector);
    default:
      return 4;
  }
}

template <typename T>
void put(unsigned char* target, T value) {
  std::memcpy(target, &value, sizeof(value));
}

// Stores the value's member only when the value has the documented type.
template <typename T>
void put_typed(unsigned char* target, const sdk::Value& value, sdk::ValueType type, T sdk::Value::*member) {
  if (value.type == type) {
    put(target, value.*member);
  }
}

// Stores the attribute by its row into the fields that start at base.
void store_attribute(const AttributeRow& row, const sdk::NamedValue& attribute, unsigned char* base) {
  std::size_t offset = row.offset;
  if (row.bound != 0) {
    if (attribute.index >= row.bound) {
      return;
    }
    offset += attribute.index * element_width(row);
  }
  unsigned char* target = base + offset;
  const sdk::Value& value = attribute.value;

  switch (row.setter) {
    case Setter::plain_text:
      if (is_text(value)) {
        plain_copy(reinterpret_cast<char*>(target), row.width, value.string);
      }
      return;
    case Setter::terminated_text:
      copy_text(reinterpret_cast<char*>(target), row.width, value);
      return;
    case Setter::boolean:
      if (value.type == sdk::value_type::boolean) {
        put<std::uint8_t>(target, value.boolean != 0 ? 1 : 0);
      }
      return;
    case Setter::u32:
      return put_typed(target, value, sdk::value_type::u32, &sdk::Value::u32);
    case Setter::s32:
      return put_typed(target, value, sdk::value_type::s32, &sdk::Value::s32);
    case Setter::u64:
      return put_typed(target, value, sdk::value_type::u64, &sdk::Value::u64);
    case Setter::s64:
      return put_typed(target, value, sdk::value_type::s64, &sdk::Value::s64);
    case Setter::f32:
      return put_typed(target, value, sdk::value_type::f32, &sdk::Value::f32);
    case Setter::fvector:
      if (value.type == sdk::value_type::fvector) {
        put(target, tel::FVector{value.fvector.x, value.fvector.y, value.fvector.z});
      }
      return;
    case Setter::fvector_split:
      if (value.type == sdk::value_type::fvector) {
        constexpr std::size_t plane = tel::kWheelSlots * sizeof(float);
        put(target, value.fvector.x);
        put(target + plane, value.fvector.y);
        put(target + 2 * plane, value.fvector.z);
      }
      return;
    default:
      break;
  }

  // The converting setters: a value that is no number leaves the field as it was.
  std::optional<double> number = value_as_number(value);
  if (!number) {
    return;
  }
  switch (row.setter) {
    case Setter::number_u32:
      put(target, clamped_u32(*number));
      return;
    case Setter::number_u64:
      put(target, clamped_u64(*number));
      return;
    case Setter::number_s32:
      put(target, whole_s32(*number));
      return;
    case Setter::number_s64:
      put(target, whole_s64(*number));
      return;
    case Setter::number_f32:
      put(target, to_f32(*number));
      return;
    case Setter::number_flag:
      put<std::uint8_t>(target, *number != 0.0 ? 1 : 0);
      return;
    default:
      return;
  }
}

}  // namespace

bool store_named(std::span<const AttributeRow> rows, const sdk::NamedValue& attribute, unsigned char* base) {
  const AttributeRow* row = find_row(rows, attribute.name);
  if (row == nullptr) {
    return false;
  }
  store_attribute(*row, attribute, base);
  return true;
}

}  // namespace quobe::plugin
