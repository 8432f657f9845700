/*
 * Computes a keyed 64-bit hash over a byte range: the seed's two halves are the starting state,
 * and each little-endian 32-bit word is added to the low half and stirred in by one mix, with a
 * second mix after the padded tail.
 */
#include "registry/hive/marvin32.h"

#include <bit>

namespace quernix::hive {

namespace {

struct State {
    std::uint32_t lo;
    std::uint32_t hi;

    void mix() {
        hi ^= lo;
        lo = std::rotl(lo, 20);
        lo += hi;
        hi = std::rotl(hi, 9);
        hi ^= lo;
        lo = std::rotl(lo, 27);
        lo += hi;
        hi = std::rotl(hi, 19);
    }
};

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

std::uint64_t marvin32(const unsigned char* data, std::size_t size, std::uint64_t seed) {
    State state{std::uint32_t(seed), std::uint32_t(seed >> 32)};
    std::size_t at = 0;
    for (; size - at >= 4; at += 4) {
        state.lo += littleEndian32(data + at);
        state.mix();
    }
    // The last 0 to 3 bytes, then a 0x80 byte ends the message.
    std::uint32_t last = 0x80;
    // Going backwards puts the first leftover byte lowest: 11 22 (hex) turns 0x80 into 0x8022,
    // then 0x802211.
    for (std::size_t i = size - at; i-- > 0;)
        last = last << 8 | data[at + i];
    state.lo += last;
    state.mix();
    state.mix();
    return std::uint64_t(state.hi) << 32 | state.lo;
}

} // namespace quernix::hive
