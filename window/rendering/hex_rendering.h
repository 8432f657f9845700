#pragma once

#include <QString>
#include <cstdint>

namespace quernix {

// A number as uppercase hexadecimal digits with no prefix and no leading zeros, taken as an
// unsigned 32-bit number: 0 is "0", -1 is "FFFFFFFF".
QString hexRendering(std::int32_t value);

} // namespace quernix
