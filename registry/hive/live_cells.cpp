/*
 * Finds which cells the live tree uses, and how many bytes of each, by walking the keys depth
 * first with a stack of its own. Each key popped from the stack adds its own cells and its values'
 * cells, then pushes the subkeys not met before. Damage is caught close to where it is found, so a
 * bad value or leaf costs its own part and the walk goes on. The constructor then sorts the
 * results, which the binary searches of usedBytes and parentOf depend on.
 */
#include "registry/hive/live_cells.h"

#include "registry/hive/hive_records.h"
#include "registry/hive/regf_format.h"
#include "registry/names/limits.h"

#include <algorithm>

namespace quernix::hive {

namespace {

// The cell offset of a view into a cell's data.
std::uint32_t cellOf(const ByteView& data, const HiveImage& image) {
    // Holds for a view that begins where a cell's data begins. With the bins at 0x1000, data at
    // 0x1024 belongs to the cell at 0x24 less the 4-byte size field, which is 0x20.
    return std::uint32_t(data.origin() - image.bins().origin() - regf::cell::SizeField);
}

// State for one walk. `run` sets the two output pointers before anything is recorded, and the
// image and bit map must outlive the object.
class Walk {
public:
    // One mark per aligned offset in the bins; the extra one covers a size that does not divide
    // evenly.
    Walk(const HiveImage& image, const std::vector<bool>* allocatedStarts)
        : image_(image), allocatedStarts_(allocatedStarts),
          visited_(image.bins().size() / regf::cell::Alignment + 1, false) {}

    void run(std::vector<LiveCells::Use>& uses, std::vector<LiveCells::LiveKey>& keys);

private:
    // Records a use, perhaps one of several for the same cell; the constructor merges them. Cells
    // outside the allocated chains skip the size test, as their size field cannot be relied on.
    void use(std::uint32_t cell, std::size_t bytes) {
        if (allocatedStarts_ && startsAllocatedCell(*allocatedStarts_, cell)) {
            // A cell the record fills to within its alignment leaves nothing to scan.
            const std::uint64_t size = 0u - image_.bins().u32(cell);
            // An allocated cell stores its size negated, so 0xFFFFFFA0 means 96 bytes. With 8-byte
            // alignment, 84 used bytes give 4 + 84 + 8 = 96 and the cell is kept, while 85 give 97
            // and it is dropped.
            if (regf::cell::SizeField + bytes + regf::cell::Alignment > size)
                return;
        }
        uses_->push_back({cell, std::uint32_t(bytes)});
    }
    // A key waiting to be read. Depth counts from 0 at the root, unlike HiveKey, which counts from
    // 1.
    struct Pending {
        std::uint32_t node = 0;
        std::uint32_t parent = 0;
        std::size_t depth = 0;
    };
    void key(const Pending& key);
    void subkeys(const KeyNode& node, const Pending& key);
    void values(const KeyNode& node);
    void value(std::uint32_t offset);
    // The offset is a key node the walk has not met yet; marks it met.
    bool firstMeeting(std::uint32_t node) {
        const std::size_t slot = node / regf::cell::Alignment;
        // The bounds test must come before the lookup, because the offset comes straight from a
        // list in the file.
        if (node % regf::cell::Alignment != 0 || slot >= visited_.size() || visited_[slot])
            return false;
        // Marked when queued, not when read, so a key listed twice is pushed once and keeps the
        // parent that listed it first.
        visited_[slot] = true;
        return true;
    }

    const HiveImage& image_;
    const std::vector<bool>* allocatedStarts_;
    std::vector<bool> visited_;
    std::vector<Pending> pending_;
    std::vector<LiveCells::Use>* uses_ = nullptr;
    std::vector<LiveCells::LiveKey>* keys_ = nullptr;
};

void Walk::run(std::vector<LiveCells::Use>& uses, std::vector<LiveCells::LiveKey>& keys) {
    uses_ = &uses;
    keys_ = &keys;
    if (firstMeeting(image_.rootCell()))
        pending_.push_back({image_.rootCell(), regf::cell::NoOffset, 0});
    while (!pending_.empty()) {
        // Copied before the pop, since `key` pushes to the same vector and could move its
        // elements.
        const Pending next = pending_.back();
        pending_.pop_back();
        key(next);
    }
}

void Walk::key(const Pending& key) {
    const std::uint32_t offset = key.node;
    KeyNode node;
    ByteView cell;
    try {
        // KeyNode does not carry the class name fields, so the cell itself is needed too. If
        // either read fails, the key is not recorded and nothing below it is reached through it.
        node = readKeyNode(image_, offset);
        cell = image_.cell(offset);
    } catch (const HiveDamage&) {
        return;
    }
    keys_->push_back({offset, key.parent});
    use(offset, regf::nk::Name + node.name.bytes.size());
    const std::uint32_t classCell = cell.u32(regf::nk::ClassName);
    if (const std::uint16_t classLength = cell.u16(regf::nk::ClassLength); classLength > 0) {
        try {
            const ByteView data = image_.cell(classCell);
            // A class length beyond the cell is cut to the cell, so the use never exceeds the data
            // there.
            use(classCell, std::min<std::size_t>(classLength, data.size()));
        } catch (const HiveDamage&) {
        }
    }
    values(node);
    subkeys(node, key);
}

// Browsing shows no key deeper than Windows allows; neither does the walk.
void Walk::subkeys(const KeyNode& node, const Pending& key) {
    // With a limit of 3, keys at depths 0, 1 and 2 are recorded and the lists of those at depth 2
    // are not followed. A subkey count of 0 also leaves the list offset unread; otherwise the
    // list's own count decides how many children there are.
    if (node.subkeyCount == 0 || key.depth + 1 >= MaxKeyDepth)
        return;
    const auto leaf = [&](const SubkeyList& list, std::size_t entrySize) {
        use(list.offset, regf::list::Entries + list.entries.size() * entrySize);
        for (const std::uint32_t child : list.entries)
            if (firstMeeting(child))
                pending_.push_back({child, key.node, key.depth + 1});
    };
    // SubkeyList does not say which kind of leaf it came from, so the signature is read again to
    // count the right number of bytes per entry.
    const auto entrySize = [&](std::uint32_t list) {
        const ByteView cell = image_.cell(list);
        return cell.startsWith("lf") || cell.startsWith("lh") ? regf::list::HashedEntrySize
                                                              : regf::list::IndexEntrySize;
    };
    try {
        const SubkeyList top = readSubkeyList(image_, node.subkeyList);
        if (!top.indexRoot)
            return leaf(top, entrySize(top.offset));
        use(top.offset, regf::list::Entries + top.entries.size() * regf::list::IndexEntrySize);
        for (const std::uint32_t leafOffset : top.entries) {
            // Caught per leaf, so that one damaged leaf does not lose those listed after it.
            try {
                const SubkeyList list = readSubkeyList(image_, leafOffset);
                if (!list.indexRoot)
                    leaf(list, entrySize(leafOffset));
            } catch (const HiveDamage&) {
            }
        }
    } catch (const HiveDamage&) {
    }
}

void Walk::values(const KeyNode& node) {
    if (node.valueCount == 0)
        return;
    ByteView list;
    try {
        list = image_.cell(node.valueList);
    } catch (const HiveDamage&) {
        return;
    }
    // A count too large for the list is cut: 5 values claimed in a 12-byte cell give 3.
    const std::size_t count = std::min<std::size_t>(node.valueCount, list.size() / 4);
    use(node.valueList, count * 4);
    for (std::size_t i = 0; i < count; ++i)
        value(list.u32(i * 4));
}

void Walk::value(std::uint32_t offset) {
    try {
        const ValueKey vk = readValueKey(image_, offset);
        // Recorded before the data is read, so a value whose data is damaged still counts its own
        // cell and name.
        use(offset, regf::vk::Name + vk.name.bytes.size());
        const std::vector<ByteView> pieces = valueDataPieces(image_, vk);
        // Without data, what its offset names is no data of its own.
        if ((vk.cell.u32(regf::vk::DataSize) & regf::vk::ResidentData) || pieces.empty())
            return;
        for (const ByteView& piece : pieces)
            use(cellOf(piece, image_), piece.size());
        const std::uint32_t dataOffset = vk.cell.u32(regf::vk::DataOffset);
        // One piece alone does not prove a plain data cell, as big data may have a single segment.
        // The piece then starts in a cell other than the one the value key names.
        if (pieces.size() == 1 && cellOf(pieces.front(), image_) == dataOffset)
            return;
        // Big data: its "db" record and the list of its segments.
        const ByteView db = image_.cell(dataOffset);
        use(dataOffset, regf::db::Size);
        // Counts all segments the list declares, including those beyond what the value's size
        // needed.
        use(db.u32(regf::db::SegmentList), std::size_t(db.u16(regf::db::SegmentCount)) * 4);
    } catch (const HiveDamage&) {
    }
}

// The entry of items sorted by `field` whose field is `offset`.
template <typename Item, typename Field>
const Item* entryAt(const std::vector<Item>& items, Field Item::*field, std::uint32_t offset) {
    // Works only on items already sorted by the same field. The search gives the first item not
    // below `offset`, which may be a later one, hence the equality test.
    const auto it =
        std::lower_bound(items.begin(), items.end(), offset,
                         [&](const Item& item, std::uint32_t at) { return item.*field < at; });
    return it != items.end() && (*it).*field == offset ? &*it : nullptr;
}

template <typename Item, typename Field> void sortBy(std::vector<Item>& items, Field field) {
    std::sort(items.begin(), items.end(),
              [&](const Item& a, const Item& b) { return a.*field < b.*field; });
}

} // namespace

LiveCells::LiveCells(const HiveImage& image, const std::vector<bool>* allocatedStarts) {
    Walk(image, allocatedStarts).run(uses_, keys_);
    // A cell two records lead to (shared data) counts with the most either uses.
    std::sort(uses_.begin(), uses_.end(), [](const Use& a, const Use& b) {
        // Larger uses sort first within a cell because std::unique keeps the first of equals: uses
        // of 40 and 16 bytes for one cell leave 40.
        return a.cell < b.cell || (a.cell == b.cell && a.bytes > b.bytes);
    });
    uses_.erase(std::unique(uses_.begin(), uses_.end(),
                            [](const Use& a, const Use& b) { return a.cell == b.cell; }),
                uses_.end());
    // No duplicates to remove here, since firstMeeting lets each node through once.
    sortBy(keys_, &LiveKey::node);
}

std::optional<std::uint32_t> LiveCells::usedBytes(std::uint32_t cell) const {
    const Use* use = entryAt(uses_, &Use::cell, cell);
    return use ? std::optional(use->bytes) : std::nullopt;
}

std::optional<std::uint32_t> LiveCells::parentOf(std::uint32_t keyNode) const {
    const LiveKey* key = entryAt(keys_, &LiveKey::node, keyNode);
    // The root yields NoOffset, which a caller must tell apart from the empty result for an offset
    // that is no live key.
    return key ? std::optional(key->parent) : std::nullopt;
}

} // namespace quernix::hive
