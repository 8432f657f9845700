#pragma once

#include "registry/dispatch/value_code.h"
#include "registry/dispatch/variant.h"
#include "registry/model/key.h"

namespace quernix {

// Strings and links are text, 4-byte DWORDs numbers, everything else bytes: nothing is hidden.
ValueCode valueCode(const Value& value);

// Text up to its terminating NUL (multi-strings one per line, CR LF between them), a DWORD as a
// signed 32-bit integer, bytes as text of one ISO-8859-1 character per byte.
Variant valueData(const Value& value);

} // namespace quernix
