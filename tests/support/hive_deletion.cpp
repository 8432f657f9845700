/*
 * Edits the bytes of a written hive into the state a deletion leaves. The deleting functions first
 * collect the offsets of the cells to free, then unlink the entry and lower the counts, then free
 * the cells and last merge free neighbours. Collecting must come first because it reads size
 * fields that still mark the cells as used. The layout in keys is updated along with the bytes, so
 * later calls find what is left.
 */
#include "tests/support/hive_deletion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quernix::testing {

namespace {

constexpr std::size_t Base = 4096;
constexpr std::size_t BinHeader = 32;

std::uint32_t u32At(const QByteArray& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

std::uint16_t u16At(const QByteArray& bytes, std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 2);
    return value;
}

// The bin holding the cell: its start and end as cell offsets.
std::pair<std::uint32_t, std::uint32_t> binOf(const QByteArray& bytes, std::uint32_t cell) {
    // Bins lie end to end from offset 0, each with its size at byte 8 of its header. With bins of
    // 4096 and 16384 bytes, cell 4128 is past the first and gives 4096 and 20480. The cell must
    // lie in one of the bins, as nothing else ends the loop.
    std::uint32_t start = 0;
    while (true) {
        const std::uint32_t size = u32At(bytes, Base + start + 8);
        if (cell < start + size)
            return {start, start + size};
        start += size;
    }
}

// Merges each run of free cells in the bin into its first cell.
void mergeFree(QByteArray& bytes, std::uint32_t cell) {
    const auto [start, end] = binOf(bytes, cell);
    std::uint32_t at = start + BinHeader;
    while (at < end) {
        const auto size = std::int32_t(u32At(bytes, Base + at));
        if (size <= 0) {
            at += std::uint32_t(-size);
            continue;
        }
        std::uint32_t run = std::uint32_t(size);
        // Free cells of 32 and 24 bytes before a used one become one of 56; the 24 stays as old
        // bytes inside it. A run stops at the bin's end.
        while (at + run < end && std::int32_t(u32At(bytes, Base + at + run)) > 0)
            run += u32At(bytes, Base + at + run);
        putU32(bytes, Base + at, run);
        at += run;
    }
}

void freeCell(QByteArray& bytes, std::uint32_t cell) {
    const auto size = std::int32_t(u32At(bytes, Base + cell));
    // Also catches a cell collected twice, since the first freeing made its size positive.
    if (size >= 0)
        throw std::logic_error("freeing a free cell");
    putU32(bytes, Base + cell, std::uint32_t(-size));
}

std::uint32_t field(const QByteArray& bytes, std::uint32_t cell, std::size_t offset) {
    return u32At(bytes, fieldAt(cell, offset));
}

void freeValue(QByteArray& bytes, const ValueCells& value, std::vector<std::uint32_t>& freed) {
    freed.push_back(value.vk);
    if (value.data == 0)
        return;
    freed.push_back(value.data);
    const std::uint32_t dataSize = field(bytes, value.vk, 0x04);
    const std::int32_t dataCell = std::int32_t(u32At(bytes, Base + value.data));
    // The letters db alone could be ordinary data. A real db cell has room for fewer bytes than
    // the value's stated size, 12 against 20000 for instance, while an ordinary data cell holds
    // its whole value.
    const bool bigData = std::memcmp(bytes.constData() + fieldAt(value.data, 0), "db", 2) == 0 &&
                         std::uint32_t(-dataCell) - 4 < dataSize;
    if (!bigData)
        return;
    const std::uint32_t list = field(bytes, value.data, 4);
    freed.push_back(list);
    for (std::uint16_t i = 0; i < u16At(bytes, fieldAt(value.data, 2)); ++i)
        freed.push_back(field(bytes, list, i * 4));
}

// Removes the entry of `size` bytes that starts with `offset` from a list cell holding `count`
// entries after a header of `header` bytes; the last entry's bytes stay.
void unlinkEntry(QByteArray& bytes, std::uint32_t list, std::size_t header, std::size_t size,
                 std::size_t count, std::uint32_t offset) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = fieldAt(list, header + i * size);
        if (u32At(bytes, at) != offset)
            continue;
        const std::size_t after = fieldAt(list, header + count * size);
        // With three 8-byte entries after a 4-byte header, removing the middle one moves 28 - 12 -
        // 8 = 8 bytes from 20 to 12. Longer moves overlap, hence memmove; removing the last entry
        // moves nothing.
        std::memmove(bytes.data() + at, bytes.constData() + at + size, after - at - size);
        return;
    }
    throw std::logic_error("no such entry");
}

} // namespace

std::int32_t cellSize(const WrittenHive& hive, std::uint32_t cell) {
    return std::int32_t(u32At(hive.bytes, Base + cell));
}

void deleteKey(WrittenHive& hive, const QString& path) {
    QByteArray& bytes = hive.bytes;
    std::vector<std::uint32_t> freed;
    std::vector<QString> doomed;
    // The added backslash limits the match to real descendants: deleting a key b must not take a
    // sibling named bc.
    for (const auto& [keyPath, cells] : hive.keys)
        if (keyPath == path || keyPath.startsWith(path + u'\\'))
            doomed.push_back(keyPath);
    // The map sorts a path before the longer ones that begin with it, so going backwards puts
    // children before their parents.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        const KeyCells& cells = hive.keys.at(*it);
        for (const ValueCells& value : cells.values)
            freeValue(bytes, value, freed);
        for (std::uint32_t cell : {cells.valueList, cells.subkeyList})
            if (cell != 0)
                freed.push_back(cell);
        freed.insert(freed.end(), cells.leaves.begin(), cells.leaves.end());
        freed.push_back(cells.nk);
    }
    const std::uint32_t node = hive.keys.at(path).nk;
    const KeyCells& parent = hive.keys.at(path.left(path.lastIndexOf(u'\\')));
    const std::uint32_t count = field(bytes, parent.nk, 0x14);
    // Nothing has been written up to here, so this throw leaves the hive as it was.
    if (!parent.leaves.empty())
        throw std::logic_error("deleting below an index root is not written");
    unlinkEntry(bytes, parent.subkeyList, 4, 8, count, node);
    putU16(bytes, fieldAt(parent.subkeyList, 2), std::uint16_t(count - 1));
    putU32(bytes, fieldAt(parent.nk, 0x14), count - 1);
    // A leaf without entries is freed as well, and 0xffffffff tells readers there is no list.
    if (count == 1) {
        freed.push_back(parent.subkeyList);
        putU32(bytes, fieldAt(parent.nk, 0x1c), 0xffffffff);
    }
    // All cells are freed before the first merge, so one pass joins every run in a bin and later
    // passes over it change nothing.
    for (const std::uint32_t cell : freed)
        freeCell(bytes, cell);
    for (const std::uint32_t cell : freed)
        mergeFree(bytes, cell);
    for (const QString& gone : doomed)
        hive.keys.erase(gone);
}

void deleteValue(WrittenHive& hive, const QString& path, std::size_t index) {
    QByteArray& bytes = hive.bytes;
    KeyCells& key = hive.keys.at(path);
    const std::uint32_t count = field(bytes, key.nk, 0x24);
    const ValueCells value = key.values.at(index);
    std::vector<std::uint32_t> freed;
    freeValue(bytes, value, freed);
    unlinkEntry(bytes, key.valueList, 0, 4, count, value.vk);
    putU32(bytes, fieldAt(key.nk, 0x24), count - 1);
    key.values.erase(key.values.begin() + qsizetype(index));
    for (const std::uint32_t cell : freed)
        freeCell(bytes, cell);
    for (const std::uint32_t cell : freed)
        mergeFree(bytes, cell);
}

void reuseFreeSpace(WrittenHive& hive, std::uint32_t cell, std::size_t bytes, std::size_t written) {
    // Steps over used and free cells alike, by size without sign, to the one that contains the
    // wanted offset.
    std::uint32_t run = binOf(hive.bytes, cell).first + BinHeader;
    while (run + std::uint32_t(std::abs(cellSize(hive, run))) <= cell)
        run += std::uint32_t(std::abs(cellSize(hive, run)));
    const auto size = std::uint32_t(cellSize(hive, run));
    // Adds the 4-byte size field and rounds up to 8: 20 bytes of data take 24.
    const auto used = std::uint32_t(bytes + 4 + 7) / 8 * 8;
    if (std::int32_t(size) <= 0 || cell % 8 != 0 || cell + used > run + size)
        throw std::logic_error("no room in that free cell");
    // Taking 24 bytes at 152 from a free cell of 96 at 128 leaves 24 free at 128 and 48 at 176.
    if (run < cell)
        putU32(hive.bytes, Base + run, cell - run);
    // Starts behind the size field and stops at the cell's end, so the default count fills the
    // padding too.
    std::memset(hive.bytes.data() + Base + cell + 4, 0xee,
                std::min<std::size_t>(written, used - 4));
    putU32(hive.bytes, Base + cell, 0u - used);
    if (cell + used < run + size)
        putU32(hive.bytes, Base + cell + used, run + size - cell - used);
}

void stampKey(WrittenHive& hive, const QString& path, std::uint64_t filetime) {
    const std::uint32_t node = hive.keys.at(path).nk;
    putU32(hive.bytes, fieldAt(node, 0x04), std::uint32_t(filetime));
    putU32(hive.bytes, fieldAt(node, 0x08), std::uint32_t(filetime >> 32));
}

} // namespace quernix::testing
