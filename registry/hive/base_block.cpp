/*
 * Computes and checks a base block's checksum, file type and version, and reads or compares the
 * file name it holds. Reads go through ByteView, so a block too short for a field raises
 * HiveDamage.
 */
#include "registry/hive/base_block.h"

#include "registry/hive/regf_format.h"
#include "registry/model/utf16le.h"

#include <cstring>

namespace quernix::hive {

std::uint32_t baseBlockChecksum(const ByteView& base) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < regf::base::ChecksummedBytes; offset += 4)
        sum ^= base.u32(offset);
    if (sum == 0xffffffff)
        return 0xfffffffe;
    // A block of zeros sums to 0 and gets 1 here, so its stored 0 does not match and the block is
    // refused.
    if (sum == 0)
        return 1;
    return sum;
}

bool checksumMatches(const ByteView& base) {
    return base.u32(regf::base::Checksum) == baseBlockChecksum(base);
}

void checkBaseBlock(const ByteView& base) {
    using namespace regf::base;
    // The checksum comes first, so that a damaged block is reported as such and not as an odd type
    // or version.
    if (!checksumMatches(base))
        throw HiveDamage(QStringLiteral("its checksum is wrong"));
    if (base.u32(FileType) != PrimaryFileType)
        throw HiveDamage(QStringLiteral("its file type is %1").arg(base.u32(FileType)));
    const std::uint32_t minor = base.u32(MinorVersion);
    if (base.u32(MajorVersion) != 1 || minor < OldestMinorVersion || minor > NewestMinorVersion)
        throw HiveDamage(QStringLiteral("its format version %1.%2 is unknown")
                             .arg(base.u32(MajorVersion))
                             .arg(minor));
}

QString embeddedName(const ByteView& base) {
    using namespace regf::base;
    // The slice ends with the field, which bounds a name that has no NUL.
    const ByteView name = base.slice(FileName, FileNameBytes);
    return utf16le::textUpToNul(name.bytes());
}

bool sameFileName(const ByteView& a, const ByteView& b) {
    using namespace regf::base;
    // The whole field counts, including what follows the NUL: equal names with different leftover
    // bytes do not match.
    return std::memcmp(a.slice(FileName, FileNameBytes).data(),
                       b.slice(FileName, FileNameBytes).data(), FileNameBytes) == 0;
}

} // namespace quernix::hive
