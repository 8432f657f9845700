#pragma once

#include "registry/hive/hive_image.h"
#include "registry/hive/live_cells.h"

#include <cstdint>
#include <vector>

namespace quernix::hive {

// The bytes of a hive's bins that no live record uses, where deleted records may survive: every
// free cell, and the unused tail of each allocated cell the live tree reaches (a smaller record
// that reused a larger cell). Found by following each usable bin's chain of cell sizes; a size
// that does not fit its bin ends the chain there, and what lies past it counts as in use. Bytes
// a live record uses never count as dead, even where overlapping cells put them in a free one.
class DeadSpace {
public:
    struct Span {
        std::uint32_t start = 0; // cell offsets
        std::uint32_t end = 0;
    };

    // Follows the chains of cell sizes: the free cells, and where the allocated cells start.
    explicit DeadSpace(const HiveImage& image);
    // Where allocated cells start in the chains, a bit for each 8 bytes of bins, for the walk of
    // the live tree to tell which cells it need keep (see LiveCells).
    const std::vector<bool>& allocatedStarts() const { return allocatedStarts_; }
    // Adds the unused tails of the cells the walk kept, and leaves out what its records use.
    void addTails(const LiveCells& live);

    // Spans in offset order: each free cell, or the unused tail of a cell, or what of them no
    // live record uses.
    const std::vector<Span>& spans() const { return spans_; }
    // All `length` bytes from `offset` lie in one span.
    bool holds(std::uint32_t offset, std::size_t length) const;
    // The bytes the spans hold.
    std::size_t bytes() const { return bytes_; }

private:
    void add(std::uint32_t start, std::uint32_t end);
    void leaveOutUses(const LiveCells& live);

    const HiveImage& image_;
    std::vector<bool> allocatedStarts_;
    std::vector<Span> spans_;
    std::size_t bytes_ = 0;
};

} // namespace quernix::hive
