#pragma once

#include "registry/hive/byte_view.h"

#include <QString>
#include <cstdint>

namespace quernix::hive {

// The checksum Windows keeps in a base block (of a hive or of a transaction log): the XOR of its
// first 127 little-endian words, with 0 and -1 avoided because they mark an unset field.
// `base` holds at least the checksummed bytes.
std::uint32_t baseBlockChecksum(const ByteView& base);

// The stored checksum matches the computed one.
bool checksumMatches(const ByteView& base);

// Raises HiveDamage saying why Windows would not trust a hive's base block (a wrong checksum,
// file type or version).
void checkBaseBlock(const ByteView& base);

// The tail of the hive's path the base block holds, up to its first NUL.
QString embeddedName(const ByteView& base);

// Both base blocks name the same file, byte for byte.
bool sameFileName(const ByteView& a, const ByteView& b);

} // namespace quernix::hive
