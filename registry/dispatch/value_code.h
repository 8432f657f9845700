#pragma once

#include <cstdint>

namespace quernix {

// The three codes ValueType answers for a value's type; NoValueCode when no value is current.
enum class ValueCode : std::int32_t { Text = 0, Bytes = 1, Number = 2 };
constexpr std::int32_t NoValueCode = -1;

} // namespace quernix
