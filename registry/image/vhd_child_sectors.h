#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quernix::image {

// Which sectors a VHD differencing disk holds itself, as its block table and sector bitmaps say
// (the first sector of a block is the highest bit of its bitmap's first byte). libvhdi 20210425
// reads every sector after a marked one in the same bitmap byte from the child; a reader goes by
// this instead. Every table entry is checked against the file when it opens; a bitmap is read
// when asked for, and only the last one is kept.
class VhdChildSectors {
public:
    // nullopt when the file at `path` is no VHD differencing disk (a VHDX, a dynamic or fixed
    // VHD); throws SourceError naming it when its footer or dynamic header cannot be read.
    static std::optional<VhdChildSectors> open(const QString& path);
    ~VhdChildSectors();
    VhdChildSectors(VhdChildSectors&& other) noexcept;
    VhdChildSectors(const VhdChildSectors&) = delete;
    VhdChildSectors& operator=(const VhdChildSectors&) = delete;
    VhdChildSectors& operator=(VhdChildSectors&&) = delete;

    // Sectors from `sector` on, at most `most`, that all lie in the child or all in its parent.
    struct Run {
        bool inChild = false;
        std::uint64_t sectors = 0;
    };
    // nullopt when the table entry or bitmap of the sector's block cannot be read.
    std::optional<Run> runAt(std::uint64_t sector, std::uint64_t most);

private:
    VhdChildSectors() = default;
    bool readAt(std::uint64_t offset, void* buffer, std::size_t length) const;
    // Throws SourceError naming `path` when a block of the table lies past the file's end.
    void checkBlocks(const QString& path, std::uint32_t blockSize) const;

    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint32_t blocks_ = 0;
    std::uint32_t sectorsPerBlock_ = 0;
    std::uint32_t bitmapBytes_ = 0;
    std::optional<std::uint64_t> cachedBlock_;
    // Empty for a block the child does not hold.
    std::vector<unsigned char> bitmap_;
};

} // namespace quernix::image
