#include "registry/hive/dead_space.h"

#include "registry/hive/regf_format.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quernix::hive {

namespace {

// With the alignment of 8, 57 becomes 64 and 64 stays.
constexpr std::uint32_t alignUp(std::uint32_t offset) {
    return (offset + regf::cell::Alignment - 1) / regf::cell::Alignment * regf::cell::Alignment;
}

} // namespace

DeadSpace::DeadSpace(const HiveImage& image)
    : image_(image), allocatedStarts_(image.bins().size() / regf::cell::Alignment + 1, false) {
    const ByteView& bins = image.bins();
    for (const HiveImage::BinSpan& bin : image.usableBins()) {
        std::uint32_t cell = bin.start + std::uint32_t(regf::bin::HeaderSize);
        while (bin.end - cell >= regf::cell::SizeField) {
            const std::uint32_t sizeField = bins.u32(cell);
            const bool free = (sizeField & regf::cell::Allocated) == 0;
            const std::uint32_t size = free ? sizeField : 0u - sizeField;
            if (size < regf::cell::Alignment || size % regf::cell::Alignment != 0 ||
                size > bin.end - cell)
                break;
            if (free)
                add(cell, cell + size);
            else
                allocatedStarts_[cell / regf::cell::Alignment] = true;
            cell += size;
        }
    }
}

void DeadSpace::addTails(const LiveCells& live) {
    const ByteView& bins = image_.bins();
    for (const LiveCells::Use& use : live.uses()) {
        if (!startsAllocatedCell(allocatedStarts_, use.cell))
            continue;
        const std::uint32_t size = 0u - bins.u32(use.cell);
        const std::uint64_t tail = alignUp(std::uint32_t(std::min<std::uint64_t>(
            use.cell + regf::cell::SizeField + std::uint64_t(use.bytes), use.cell + size)));
        if (tail < use.cell + size)
            add(std::uint32_t(tail), use.cell + size);
    }
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    leaveOutUses(live);
}

// Cells that overlap, which only a damaged or hostile hive holds, can put a live record inside
// what the chain of sizes calls free: no span keeps the bytes a live record uses.
void DeadSpace::leaveOutUses(const LiveCells& live) {
    std::vector<Span> used;
    used.reserve(live.uses().size());
    for (const LiveCells::Use& use : live.uses()) {
        const auto end = std::uint32_t(std::min<std::uint64_t>(
            std::uint64_t(use.cell) + regf::cell::SizeField + use.bytes, UINT32_MAX));
        // Merges uses that touch or overlap, which relies on live.uses() coming in ascending cell
        // order.
        if (!used.empty() && use.cell <= used.back().end)
            used.back().end = std::max(used.back().end, end);
        else
            used.push_back({use.cell, end});
    }
    std::vector<Span> kept;
    kept.reserve(spans_.size());
    auto next = used.begin();
    for (Span span : spans_) {
        // Uses that end before this span cannot touch a later one, so next never moves back.
        while (next != used.end() && next->end <= span.start)
            ++next;
        // A separate iterator, since one use may reach into the following span too. A span 100 to
        // 200 with uses 120 to 140 and 180 to 220 leaves 100 to 120 and 140 to 180.
        for (auto it = next; it != used.end() && it->start < span.end; ++it) {
            if (it->start > span.start)
                kept.push_back({span.start, it->start});
            span.start = std::max(span.start, it->end);
            if (span.start >= span.end)
                break;
        }
        if (span.start < span.end)
            kept.push_back(span);
    }
    spans_ = std::move(kept);
    // Counted afresh, because add() counted the bytes before the cuts.
    bytes_ = 0;
    for (const Span& span : spans_)
        bytes_ += span.end - span.start;
}

// Neighbours stay apart: a record across the boundary of two cells was cut by the later one's
// size field.
void DeadSpace::add(std::uint32_t start, std::uint32_t end) {
    bytes_ += end - start;
    spans_.push_back({start, end});
}

bool DeadSpace::holds(std::uint32_t offset, std::size_t length) const {
    const auto after =
        std::upper_bound(spans_.begin(), spans_.end(), offset,
                         [](std::uint32_t at, const Span& span) { return at < span.start; });
    if (after == spans_.begin())
        return false;
    // The last span that starts at or before offset. Comparing length with the room left avoids an
    // overflowing sum.
    const Span& span = *(after - 1);
    return offset < span.end && length <= span.end - offset;
}

} // namespace quernix::hive
