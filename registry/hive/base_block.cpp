#include "registry/hive/base_block.h"

#include "registry/hive/regf_format.h"

namespace quernix::hive {

std::uint32_t baseBlockChecksum(const ByteView& base) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < regf::base::ChecksummedBytes; offset += 4)
        sum ^= base.u32(offset);
    if (sum == 0xffffffff)
        return 0xfffffffe;
    if (sum == 0)
        return 1;
    return sum;
}

bool checksumMatches(const ByteView& base) {
    return base.u32(regf::base::Checksum) == baseBlockChecksum(base);
}

} // namespace quernix::hive
