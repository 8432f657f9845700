#pragma once

#include "registry/dispatch/variant.h"
#include "registry/model/key.h"

namespace quernix {

// The three codes the control answers for a value's type; NoValueCode when no value is current.
enum class ValueCode : std::int32_t { Text = 0, Bytes = 1, Number = 2 };
constexpr std::int32_t NoValueCode = -1;

// Strings and links are text, 4-byte DWORDs numbers, everything else bytes: nothing is hidden.
ValueCode valueCode(const Value& value);

// Text up to its terminating NUL (multi-strings one per line, CR LF between them), a DWORD as a
// signed 32-bit integer, bytes as text of one ISO-8859-1 character per byte.
Variant valueData(const Value& value);

} // namespace quernix
