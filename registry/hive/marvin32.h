#pragma once

#include <cstddef>
#include <cstdint>

namespace quernix::hive {

// Marvin32, the keyed 64-bit hash Windows seals transaction log entries with: the low word of
// the seed is the first state word. Reads exactly `size` bytes at `data`.
std::uint64_t marvin32(const unsigned char* data, std::size_t size, std::uint64_t seed);

} // namespace quernix::hive
