#pragma once

#include "registry/hive/byte_view.h"

#include <cstdint>

namespace quernix::hive {

// The checksum Windows keeps in a base block (of a hive or of a transaction log): the XOR of its
// first 127 little-endian words, with 0 and -1 avoided because they mark an unset field.
// `base` holds at least the checksummed bytes.
std::uint32_t baseBlockChecksum(const ByteView& base);

// The stored checksum matches the computed one.
bool checksumMatches(const ByteView& base);

} // namespace quernix::hive
