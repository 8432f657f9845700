#include "registry/hive/byte_view.h"

namespace quernix::hive {

void ByteView::throwPastEnd(std::size_t offset, std::size_t length) const {
    throw HiveDamage(QStringLiteral("%1 bytes at offset %2 run past the end of %3 bytes at %4")
                         .arg(length)
                         .arg(hex(origin_ + offset))
                         .arg(size_)
                         .arg(hex(origin_)));
}

} // namespace quernix::hive
