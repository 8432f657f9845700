// The program's adler32, which every library it loads calls in place of zlib's, gives zlib's
// sums: over lengths either side of zlib's block of 5,552 bytes, from any running sum, and for
// no bytes at all.
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

TEST(VectorAdler32, GivesZlibsSums) {
    std::vector<unsigned char> bytes(3 << 20);
    std::mt19937 random(20270104);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    for (const unsigned length : {0u, 1u, 15u, 5551u, 5552u, 5553u, 65543u, unsigned(3 << 20)})
        // zlib reads the low 32 bits of a start given as a 64-bit uLong.
        for (const uLong start : {uLong(1), uLong(0xfff0fff0), adler32_z(1, bytes.data(), 999),
                                  uLong(0x5eed0000fff00001)}) {
            SCOPED_TRACE(testing::Message() << length << " bytes from " << start);
            EXPECT_EQ(adler32(start, bytes.data(), length), adler32_z(start, bytes.data(), length));
        }
    // Run through in two parts, as a reader of chunks does.
    EXPECT_EQ(adler32(adler32(1, bytes.data(), 70000), bytes.data() + 70000, 30000),
              adler32_z(1, bytes.data(), 100000));
    EXPECT_EQ(adler32(12345, Z_NULL, 0), 1u); // the starting value, as zlib gives it
}

} // namespace
