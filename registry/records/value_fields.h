#pragma once

#include "registry/model/key.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <variant>

namespace quernix::records {

// The name Windows gives a value type ("REG_SZ", "REG_MULTI_SZ"), or "REG_0x..." with the code
// in hexadecimal for one it gives none.
QString typeName(std::uint32_t type);

// A value's data where its type decodes cleanly: the text of a string of whole UTF-16 units
// (up to its terminating NUL, nothing but NULs after it), the strings of a multi-string, the
// number of a DWORD (4 bytes, either byte order) or QWORD (8 bytes). Nothing otherwise, and for
// every other type: the stored bytes are all there is.
using DecodedData = std::variant<std::monostate, QString, QStringList, std::uint64_t>;
DecodedData decodeData(const Value& value);

} // namespace quernix::records
