// Attribute tables: each row maps an attribute name to a field of the block and says how its value
// is stored. The configuration, job, gameplay and result tables all go through store_named, so
// every value is checked the same way before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin.hpp"

namespace quobe::plugin {

enum class Setter : std::uint8_t {
  // The value must have exactly the type the game documents for the attribute; any other type,
  // or a null text, stores nothing.
  plain_text,     // at most width bytes, zero-padded, no terminator when full
  boolean,        // 1 when the byte is not 0
  u32,
  s32,
  u64,
  s64,
  f32,
  fvector,
  fvector_split,  // x, y and z into three arrays of kWheelSlots floats that follow each other
  // Car, bus and result values: texts terminated, numbers of any numeric type converted.
  terminated_text,
  number_u32,     // 0 when not above 0, clamped above, else the whole part
  number_u64,
  number_s32,     // the whole part, clamped
  number_s64,
  number_f32,
  number_flag,    // 1 when the number is not 0
};

struct AttributeRow {
  const char* name;
  Setter setter;
  std::uint32_t offset;  // into the block, or into the trailer record for trailer rows
  std::uint16_t width;   // of a text field
  std::uint16_t bound;   // 0 for a single value; else the index must be below it
};

#define QUOBE_BLOCK_OFFSET(field) static_cast<std::uint32_t>(offsetof(::quobe::telemetry::TelemetryBlock, field))
#define QUOBE_TRAILER_OFFSET(field) static_cast<std::uint32_t>(offsetof(::quobe::telemetry::TrailerRecord, field))

// Stores the attribute by the row of its name into the fields that start at base (the block or a
// trailer record); false when the table has no row of that name.
bool store_named(std::span<const AttributeRow> rows, const sdk::NamedValue& attribute, unsigned char* base);

// The live block's bytes, the base of every table but the trailers'.
inline unsigned char* block_bytes() { return reinterpret_cast<unsigned char*>(state().block); }

}  // namespace quobe::plugin
