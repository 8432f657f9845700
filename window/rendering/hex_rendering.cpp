/*
 * Formats a number in hex through its unsigned form, so -16 gives "FFFFFFF0" and not "-10".
 */
#include "window/rendering/hex_rendering.h"

namespace quernix {

QString hexRendering(std::int32_t value) {
    return QString::number(static_cast<std::uint32_t>(value), 16).toUpper();
}

} // namespace quernix
