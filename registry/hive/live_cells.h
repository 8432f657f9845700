#pragma once

#include "registry/hive/hive_image.h"
#include "registry/hive/regf_format.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quernix::hive {

// Whether the chains of cell sizes start an allocated cell at `cell`, given their bits for each 8
// bytes of bins. A hostile hive's records can name any offset, in the bins or past them.
inline bool startsAllocatedCell(const std::vector<bool>& allocatedStarts, std::uint32_t cell) {
    const std::size_t slot = cell / regf::cell::Alignment;
    return cell % regf::cell::Alignment == 0 && slot < allocatedStarts.size() &&
           allocatedStarts[slot];
}

// What the live tree holds of a hive's cells, found by walking it from the root key through
// subkey lists, value lists, values, their data and class names. Cells that do not read as the
// record that leads to them are left out, as browsing leaves them out; each key is walked once,
// so lists that lead in circles end the walk instead of repeating it.
class LiveCells {
public:
    // Walks the tree; a root key that does not read leaves it empty. With `allocatedStarts` (a bit
    // for each 8 bytes of bins, set where the chains of cell sizes start an allocated cell), it
    // keeps only the cells whose records leave part of them unused, and those that start where
    // the chains start no cell (overlapping cells); else every cell it reaches.
    explicit LiveCells(const HiveImage& image, const std::vector<bool>* allocatedStarts = nullptr);

    // The bytes of the cell's data (after its size field) the live record in it uses; nothing
    // for a cell the walk did not reach or keep.
    std::optional<std::uint32_t> usedBytes(std::uint32_t cell) const;
    // The cells the walk reached and kept with what each uses, by cell offset.
    struct Use {
        std::uint32_t cell = 0;
        std::uint32_t bytes = 0;
    };
    const std::vector<Use>& uses() const { return uses_; }

    // The live key at this key node offset: its parent in the walk, NoOffset for the root.
    std::optional<std::uint32_t> parentOf(std::uint32_t keyNode) const;
    // Every live key node, by offset.
    struct LiveKey {
        std::uint32_t node = 0;
        std::uint32_t parent = 0;
    };
    const std::vector<LiveKey>& keys() const { return keys_; }

private:
    std::vector<Use> uses_;
    std::vector<LiveKey> keys_;
};

} // namespace quernix::hive
