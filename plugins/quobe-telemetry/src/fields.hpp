// How the plug-in's tables name a field of the block: by member pointers, so that what a row
// writes (the kind of value, its width, how many of them, and where) comes from the field's own
// declaration. A row cannot name a width or a type that its field does not have, and a field of a
// kind that no table knows how to write does not compile.
//
//   field<&Block::truck_f, &tel::TruckF::speed>           one f32
//   field<&Block::truck_f, &tel::TruckF::truckWheelLift>  16 f32, one per wheel slot
//   field<&Trailer::id>                                   a text of 64 bytes in a trailer record
#pragma once

#include <quobe/telemetry/block.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace quobe::plugin {

namespace tel = quobe::telemetry;

using Block = tel::TelemetryBlock;
using Trailer = tel::TrailerRecord;

// What one value of a field is.
enum class FieldType : std::uint8_t { flag, u32, s32, u64, s64, f32, fvector, fplacement, dplacement, text };

namespace detail {

template <typename T>
inline constexpr bool no_table_writes = false;

// The kind of one value, by its C++ type; any other type does not compile.
template <typename T>
consteval FieldType type_of() {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    return FieldType::flag;  // 1 for true, 0 for false
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return FieldType::u32;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return FieldType::s32;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return FieldType::u64;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return FieldType::s64;
  } else if constexpr (std::is_same_v<T, float>) {
    return FieldType::f32;
  } else if constexpr (std::is_same_v<T, tel::FVector>) {
    return FieldType::fvector;
  } else if constexpr (std::is_same_v<T, tel::FPlacement>) {
    return FieldType::fplacement;
  } else if constexpr (std::is_same_v<T, tel::DPlacement> || std::is_same_v<T, tel::TruckDp>) {
    return FieldType::dplacement;  // the truck's placement is six doubles under names of its own
  } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
    return FieldType::text;
  } else {
    static_assert(no_table_writes<T>, "no table writes a field of this type");
  }
}

// A field is one value or an array of them; a char array is one text, an array of char arrays is
// several texts.
template <typename T>
struct Shape {
  using Value = T;
  static constexpr std::uint32_t count = 0;
};
template <typename T, std::size_t K>
  requires(!std::is_same_v<T, char>)
struct Shape<T[K]> {
  using Value = T;
  static constexpr std::uint32_t count = K;
};

template <typename M>
struct MemberOf;
template <typename Owner, typename T>
struct MemberOf<T Owner::*> {
  using type = Owner;
};

template <auto First>
using OwnerOf = typename MemberOf<decltype(First)>::type;

template <auto First, auto... Rest>
using TypeAt = std::remove_reference_t<decltype(((std::declval<OwnerOf<First>&>() .* First) .* ... .* Rest))>;

template <auto First, auto... Rest>
unsigned char* address_of(OwnerOf<First>& base) {
  return reinterpret_cast<unsigned char*>(&((base .* First) .* ... .* Rest));
}

}  // namespace detail

// A field of a Base (the block, or one trailer record).
template <typename Base>
struct Field {
  FieldType type;
  std::uint32_t width;  // bytes of one value; the length of a text
  std::uint32_t count;  // 0 for a single value, else the number of array elements
  unsigned char* (*first)(Base& base);

  unsigned char* at(Base& base, std::uint32_t element) const { return first(base) + std::size_t{element} * width; }
};

// The field at the end of a path of member pointers, starting from the block or a trailer record.
template <auto First, auto... Rest>
inline constexpr Field<detail::OwnerOf<First>> field = [] {
  using Shape = detail::Shape<detail::TypeAt<First, Rest...>>;
  using Value = typename Shape::Value;
  return Field<detail::OwnerOf<First>>{detail::type_of<Value>(), static_cast<std::uint32_t>(sizeof(Value)),
                                       Shape::count, &detail::address_of<First, Rest...>};
}();

// Called by a table row that does not fit its field: the row then does not compile.
void row_does_not_fit_its_field();

}  // namespace quobe::plugin
