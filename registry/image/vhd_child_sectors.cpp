/*
 * Tells, for a run of sectors, whether a VHD differencing disk holds them itself or leaves them to
 * its parent. Opening goes from the footer to the dynamic header and on to the block table, and
 * checks sizes and offsets before anything relies on them. After that, each lookup goes from
 * sector to block, from the block's table entry to its bitmap, and from there to a run of equal
 * bits. The bitmap last read is kept between lookups, so neighbouring sectors cost no further
 * reads, but calls on one object must not overlap.
 */
#include "registry/image/vhd_child_sectors.h"

#include "registry/model/native_path.h"
#include "registry/model/opened_file.h"
#include "registry/model/source_error.h"

#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quernix::image {
namespace {

// The VHD footer, at the file's end, and the dynamic header it points to; big-endian.
constexpr std::size_t Sector = 512;
constexpr std::size_t FooterSize = 512;
constexpr std::size_t FooterDynamicHeader = 16; // u64: the dynamic header's file offset
constexpr std::size_t FooterDiskType = 60;      // u32
constexpr std::uint32_t DifferencingDisk = 4;
constexpr std::size_t HeaderSize = 1024;
constexpr std::size_t HeaderTable = 16;     // u64: the block table's file offset
constexpr std::size_t HeaderBlocks = 28;    // u32: entries of the block table
constexpr std::size_t HeaderBlockSize = 32; // u32: bytes of data a block holds
constexpr std::uint32_t BlockNotInFile = 0xffffffff;
// Windows makes blocks of 2 MiB; the format allows any power of two sectors.
constexpr std::uint32_t MostBlockSize = 256u << 20;

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw SourceError(QStringLiteral("%1: %2").arg(path, reason));
}

} // namespace

std::optional<VhdChildSectors> VhdChildSectors::open(const QString& path) {
    VhdChildSectors sectors;
    // The descriptor is held by `sectors` from here on, so each throw or early return below closes
    // it through the destructor.
    sectors.fd_ = ::open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (sectors.fd_ < 0 || fstat(sectors.fd_, &status) != 0)
        failToRead(path, errno);
    sectors.fileSize_ = std::uint64_t(status.st_size);
    unsigned char footer[FooterSize];
    // The size is compared first because the subtraction is unsigned and would wrap for a file
    // shorter than a footer.
    if (sectors.fileSize_ < FooterSize ||
        !sectors.readAt(sectors.fileSize_ - FooterSize, footer, FooterSize))
        fail(path, QStringLiteral("its VHD footer cannot be read"));
    // Other files are an ordinary answer, not an error: without the cookie or with another disk
    // type, the caller gets nullopt.
    if (std::memcmp(footer, "conectix", 8) != 0 ||
        qFromBigEndian<std::uint32_t>(footer + FooterDiskType) != DifferencingDisk)
        return std::nullopt;
    const auto headerAt = qFromBigEndian<std::uint64_t>(footer + FooterDynamicHeader);
    unsigned char header[HeaderSize];
    // Compared by subtraction, since `headerAt` comes from the file and adding HeaderSize to a
    // value near the 64-bit limit would wrap past the check.
    if (headerAt > sectors.fileSize_ || sectors.fileSize_ - headerAt < HeaderSize ||
        !sectors.readAt(headerAt, header, HeaderSize) || std::memcmp(header, "cxsparse", 8) != 0)
        fail(path, QStringLiteral("its dynamic header at byte %1 cannot be read").arg(headerAt));
    sectors.tableOffset_ = qFromBigEndian<std::uint64_t>(header + HeaderTable);
    sectors.blocks_ = qFromBigEndian<std::uint32_t>(header + HeaderBlocks);
    const auto blockSize = qFromBigEndian<std::uint32_t>(header + HeaderBlockSize);
    // A power of two shares no bit with the number below it: 0x200000 & 0x1fffff is 0. This also
    // rules out a block size of zero, by which runAt would otherwise divide.
    if (blockSize < Sector || blockSize > MostBlockSize || (blockSize & (blockSize - 1)) != 0)
        fail(path, QStringLiteral("its blocks are %1 bytes, not a power of two sectors up to %2")
                       .arg(blockSize)
                       .arg(MostBlockSize));
    // Dividing the room left by 4 avoids multiplying the 32-bit entry count, which could overflow.
    if (sectors.tableOffset_ > sectors.fileSize_ ||
        (sectors.fileSize_ - sectors.tableOffset_) / 4 < sectors.blocks_)
        fail(path, QStringLiteral("its block table of %1 entries at byte %2 lies past its end")
                       .arg(sectors.blocks_)
                       .arg(sectors.tableOffset_));
    sectors.sectorsPerBlock_ = blockSize / Sector;
    // One bit per sector, rounded up to whole sectors: a 2 MiB block has 4096 sectors and a bitmap
    // of 512 bytes, a 4 MiB block 8192 sectors and 1024 bytes.
    sectors.bitmapBytes_ = (sectors.sectorsPerBlock_ / 8 + Sector - 1) / Sector * Sector;
    sectors.checkBlocks(path, blockSize);
    return sectors;
}

// A block that lies past the end would fail its first read, which The Sleuth Kit would report
// only as an image it cannot make sense of: each is checked here, once, to name the fault.
void VhdChildSectors::checkBlocks(const QString& path, std::uint32_t blockSize) const {
    // In the file a block is its bitmap followed by its data, so both must fit.
    const std::uint64_t blockBytes = std::uint64_t(bitmapBytes_) + blockSize;
    unsigned char entries[4096];
    // Reads the table 1024 entries at a time, so its size never decides how much memory is used.
    for (std::uint64_t first = 0; first < blocks_; first += sizeof entries / 4) {
        const auto count = std::min<std::uint64_t>(blocks_ - first, sizeof entries / 4);
        if (!readAt(tableOffset_ + 4 * first, entries, std::size_t(count) * 4))
            fail(path, QStringLiteral("its block table at byte %1 cannot be read")
                           .arg(tableOffset_ + 4 * first));
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto entry = qFromBigEndian<std::uint32_t>(entries + 4 * i);
            // Entries count sectors, so the byte offset can reach about 2 TiB and needs 64 bits.
            const std::uint64_t at = std::uint64_t(entry) * Sector;
            if (entry != BlockNotInFile && (at > fileSize_ || fileSize_ - at < blockBytes))
                fail(path, QStringLiteral("truncated or damaged: its block %1 at byte %2 lies "
                                          "past its end at byte %3")
                               .arg(first + i)
                               .arg(at)
                               .arg(fileSize_));
        }
    }
}

VhdChildSectors::~VhdChildSectors() {
    if (fd_ >= 0)
        close(fd_);
}

// The source is left with -1, so that its destructor does not close the descriptor now owned here.
VhdChildSectors::VhdChildSectors(VhdChildSectors&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), fileSize_(other.fileSize_),
      tableOffset_(other.tableOffset_), blocks_(other.blocks_),
      sectorsPerBlock_(other.sectorsPerBlock_), bitmapBytes_(other.bitmapBytes_),
      cachedBlock_(other.cachedBlock_), bitmap_(std::move(other.bitmap_)) {}

// A short read counts as failure, so callers never use a partly filled buffer.
bool VhdChildSectors::readAt(std::uint64_t offset, void* buffer, std::size_t length) const {
    return pread(fd_, buffer, length, off_t(offset)) == ssize_t(length);
}

std::optional<VhdChildSectors::Run> VhdChildSectors::runAt(std::uint64_t sector,
                                                           std::uint64_t most) {
    const std::uint64_t block = sector / sectorsPerBlock_;
    // Past the block table lies nothing of the child's.
    if (block >= blocks_)
        return Run{false, most};
    // The cache is emptied before reading and marked valid only at the end; a failed read thus
    // leaves no stale bitmap behind, and the next call tries again.
    if (cachedBlock_ != block) {
        cachedBlock_.reset();
        bitmap_.clear();
        unsigned char entry[4];
        if (!readAt(tableOffset_ + 4 * block, entry, sizeof entry))
            return std::nullopt;
        const auto first = qFromBigEndian<std::uint32_t>(entry);
        // A block not in the file keeps the bitmap empty, which is cached too and makes all its
        // sectors the parent's.
        if (first != BlockNotInFile) {
            const std::uint64_t at = std::uint64_t(first) * Sector;
            bitmap_.resize(bitmapBytes_);
            if (at > fileSize_ || fileSize_ - at < bitmapBytes_ ||
                !readAt(at, bitmap_.data(), bitmapBytes_))
                return std::nullopt;
        }
        cachedBlock_ = block;
    }
    // Sector 10 of a block, for example, is byte 1, mask 0x20.
    const auto inChild = [this](std::uint64_t index) {
        return !bitmap_.empty() && (bitmap_[index / 8] & (0x80 >> index % 8)) != 0;
    };
    const std::uint64_t index = sector % sectorsPerBlock_;
    // A run ends at its block's end even if the next block would continue it, as only one bitmap
    // is at hand. With 4096 sectors per block, sector 5000 is index 904 of block 1, so at most
    // 3192 sectors are given.
    const std::uint64_t limit = std::min<std::uint64_t>(most, sectorsPerBlock_ - index);
    Run run{inChild(index), 1};
    while (run.sectors < limit && inChild(index + run.sectors) == run.inChild)
        ++run.sectors;
    return run;
}

} // namespace quernix::image
