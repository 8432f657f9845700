/*
 * Turns a tree of keys and values into the bytes of a registry hive, and records where each key's
 * cells lie so that tests can find and change them. writeHive() runs one Writer: writeKey()
 * descends the tree depth first, taking cells from a growing buffer of bins, and finish() then
 * closes the last bin and puts the checksummed header in front. Cells refer to each other by
 * offsets from the first bin, 4096 bytes into the file, and these stay valid while the buffer
 * grows. An offset names a cell's 4-byte size field, so its data starts 4 bytes later.
 */
#include "tests/support/hive_writer.h"

#include "registry/names/names.h"
#include "tests/support/utf16.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace quernix::testing {

namespace {

// Bins are whole multiples of this size, and a cell too large for one such page gets a longer bin
// of its own.
constexpr std::size_t BinSize = 4096;
constexpr std::size_t BinHeader = 32;
// The most data that is kept in one cell from minor version 4 on; longer data is split into
// segments of this size.
constexpr std::size_t SegmentBytes = 16344;

// True for an empty name too, so an unnamed value is flagged as compressed with length 0.
bool fitsLatin1(const QString& name) {
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// `compressed` must be what fitsLatin1() said of the same name: toLatin1() would lose other
// characters, and the flag stored in the record has to match the bytes.
QByteArray nameBytes(const QString& name, bool compressed) {
    if (compressed)
        return name.toLatin1();
    return utf16(name);
}

// The hash "lh" leaves keep: upper-cased UTF-16 units folded by 37.
std::uint32_t nameHash(const QString& name) {
    // Wraps modulo 2^32. For "ab" the units are 65 and 66: 0 * 37 + 65 = 65, then 65 * 37 + 66 =
    // 2471.
    std::uint32_t hash = 0;
    for (QChar c : name.toUpper())
        hash = hash * 37 + c.unicode();
    return hash;
}

class Writer {
public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    std::uint32_t writeKey(const TreeKey& key, std::uint32_t parent, const QString& path,
                           std::map<QString, KeyCells>& layout);
    QByteArray finish(std::uint32_t root);

private:
    // Allocates a cell for `size` bytes of data; returns its cell offset.
    std::uint32_t allocate(std::size_t size);
    // The pointer holds only until the next allocate(), which may move the buffer. Keep the offset
    // across allocations and call this again.
    char* at(std::uint32_t cell) { return bins_.data() + cell + 4; }
    void closeBin();
    std::uint32_t writeData(const QByteArray& data, ValueCells& cells);
    void writeStored(std::uint32_t nk, const StoredKey& stored, KeyCells& cells);
    std::uint32_t writeSecurity(const QByteArray& descriptor);

    WriteOptions options_;
    QByteArray bins_;
    // The open bin starts here in `bins_`. Everything before it is closed and takes no more cells.
    std::size_t binStart_ = 0;
    std::size_t used_ = 0; // within the current bin
    // 0 while no bin is open, which makes the next allocate() start one.
    std::size_t binSize_ = 0;
    // 0 can mean "not written yet" because no cell lies at offset 0: the first bin's header is
    // there.
    std::uint32_t sharedSecurity_ = 0; // the "sk" cell of options_.sharedSecurity once written
    std::uint32_t sharedUsers_ = 0;
};

void Writer::closeBin() {
    if (binSize_ == 0)
        return;
    if (used_ < binSize_) { // the rest is one free cell
        // A positive size marks a cell as free, a negative one as in use. Header, cells and bins
        // are all multiples of 8, so any rest has room for this field.
        putU32(bins_, binStart_ + used_, std::uint32_t(binSize_ - used_));
    }
    binSize_ = 0;
}

std::uint32_t Writer::allocate(std::size_t size) {
    // Adds the size field and rounds up to 8: 12 bytes of data take a cell of 16, 13 take 24.
    const std::size_t cellSize = (size + 4 + 7) / 8 * 8;
    // A cell never crosses from one bin into the next. What is left of the old bin becomes free
    // space that later calls do not return to.
    if (binSize_ == 0 || binSize_ - used_ < cellSize) {
        closeBin();
        binStart_ = std::size_t(bins_.size());
        // Rounds up to whole pages with the header included. A full segment's cell of 16352 bytes
        // plus 32 makes 16384, exactly four pages, so nothing is left over.
        binSize_ = (cellSize + BinHeader + BinSize - 1) / BinSize * BinSize;
        // The zero fill matters: callers write only the fields that are not zero.
        bins_.append(QByteArray(qsizetype(binSize_), '\0'));
        std::memcpy(bins_.data() + binStart_, "hbin", 4);
        putU32(bins_, binStart_ + 4, std::uint32_t(binStart_));
        putU32(bins_, binStart_ + 8, std::uint32_t(binSize_));
        used_ = BinHeader;
    }
    const std::uint32_t cell = std::uint32_t(binStart_ + used_);
    // The negative size in two's complement, 0xfffffff0 for a cell of 16 bytes.
    putU32(bins_, cell, std::uint32_t(0u - std::uint32_t(cellSize)));
    used_ += cellSize;
    return cell;
}

// Returns the cell the value key must point to, which is also left in `cells.data`: the data
// itself, or a "db" record whose list names the segments. 40000 bytes become segments of 16344,
// 16344 and 7312. Below minor version 4 data of any length stays in one cell.
std::uint32_t Writer::writeData(const QByteArray& data, ValueCells& cells) {
    if (std::size_t(data.size()) > SegmentBytes && options_.minorVersion >= 4) {
        std::vector<std::uint32_t> segments;
        for (qsizetype done = 0; done < data.size(); done += SegmentBytes) {
            const qsizetype take = std::min<qsizetype>(SegmentBytes, data.size() - done);
            // Windows sizes every segment cell for a full segment.
            const std::uint32_t segment = allocate(SegmentBytes + 4);
            std::memcpy(at(segment), data.constData() + done, std::size_t(take));
            segments.push_back(segment);
        }
        const std::uint32_t list = allocate(segments.size() * 4);
        for (std::size_t i = 0; i < segments.size(); ++i)
            putU32(bins_, list + 4 + i * 4, segments[i]);
        const std::uint32_t db = allocate(12);
        std::memcpy(at(db), "db", 2);
        putU16(bins_, db + 4 + 2, std::uint16_t(segments.size()));
        putU32(bins_, db + 4 + 4, list);
        cells.data = db;
        return db;
    }
    const std::uint32_t cell = allocate(std::size_t(data.size()));
    std::memcpy(at(cell), data.constData(), std::size_t(data.size()));
    cells.data = cell;
    return cell;
}

// Runs after writeKey() has filled in the node's defaults, which it overwrites. An empty class
// name or descriptor leaves the "no cell" mark in place.
void Writer::writeStored(std::uint32_t nk, const StoredKey& stored, KeyCells& cells) {
    putU32(bins_, nk + 4 + 0x04, std::uint32_t(stored.lastWritten));
    putU32(bins_, nk + 4 + 0x08, std::uint32_t(stored.lastWritten >> 32));
    if (!stored.className.isEmpty()) {
        const QByteArray text = utf16(stored.className);
        cells.className = allocate(std::size_t(text.size()));
        std::memcpy(at(cells.className), text.constData(), std::size_t(text.size()));
        putU32(bins_, nk + 4 + 0x30, cells.className);
        putU16(bins_, nk + 4 + 0x4a, std::uint16_t(text.size()));
    }
    if (!stored.security.isEmpty()) {
        cells.security = writeSecurity(stored.security);
        putU32(bins_, nk + 4 + 0x2c, cells.security);
    }
}

// An "sk" cell alone in its list, used by one key until finish() counts more.
std::uint32_t Writer::writeSecurity(const QByteArray& descriptor) {
    const std::uint32_t sk = allocate(0x14 + std::size_t(descriptor.size()));
    std::memcpy(at(sk), "sk", 2);
    // Both links point back to the cell itself, which makes it a list of one.
    putU32(bins_, sk + 4 + 0x04, sk);
    putU32(bins_, sk + 4 + 0x08, sk);
    putU32(bins_, sk + 4 + 0x0c, 1);
    putU32(bins_, sk + 4 + 0x10, std::uint32_t(descriptor.size()));
    std::memcpy(at(sk) + 0x14, descriptor.constData(), std::size_t(descriptor.size()));
    return sk;
}

// Writes the key, its values and everything below it, and returns the node's offset. `parent` is 0
// for the root alone. The root's path is empty and others start with a backslash, such as \A\B;
// `options_.stored` is looked up and `layout` filled under these paths.
std::uint32_t Writer::writeKey(const TreeKey& key, std::uint32_t parent, const QString& path,
                               std::map<QString, KeyCells>& layout) {
    const bool compressed = fitsLatin1(key.name);
    const QByteArray name = nameBytes(key.name, compressed);
    const std::uint32_t nk = allocate(0x4c + std::size_t(name.size()));
    KeyCells cells;
    cells.nk = nk;
    std::memcpy(at(nk), "nk", 2);
    // 0x20 goes with a one-byte name and 0x04 with the root, so a root with a Latin-1 name gets
    // 0x24.
    putU16(bins_, nk + 4 + 0x02, std::uint16_t((compressed ? 0x20 : 0) | (parent ? 0 : 0x04)));
    putU32(bins_, nk + 4 + 0x10, parent);
    // 0xffffffff means "no cell". The offsets that turn out to be needed are replaced further
    // down, once their cells exist.
    putU32(bins_, nk + 4 + 0x1c, 0xffffffff);
    putU32(bins_, nk + 4 + 0x20, 0xffffffff);
    putU32(bins_, nk + 4 + 0x28, 0xffffffff);
    putU32(bins_, nk + 4 + 0x2c, 0xffffffff);
    putU32(bins_, nk + 4 + 0x30, 0xffffffff);
    putU16(bins_, nk + 4 + 0x48, std::uint16_t(name.size()));
    std::memcpy(at(nk) + 0x4c, name.constData(), std::size_t(name.size()));
    if (const auto stored = options_.stored.find(path); stored != options_.stored.end())
        writeStored(nk, stored->second, cells);
    // A descriptor of the key's own wins. The other keys share one cell, written when the first of
    // them needs it, and are counted for finish().
    if (cells.security == 0 && !options_.sharedSecurity.isEmpty()) {
        if (sharedSecurity_ == 0)
            sharedSecurity_ = writeSecurity(options_.sharedSecurity);
        ++sharedUsers_;
        cells.security = sharedSecurity_;
        putU32(bins_, nk + 4 + 0x2c, sharedSecurity_);
    }

    std::vector<std::uint32_t> values;
    for (const Value& value : key.values) {
        const bool valueCompressed = fitsLatin1(value.name);
        const QByteArray valueName = nameBytes(value.name, valueCompressed);
        const std::uint32_t vk = allocate(0x14 + std::size_t(valueName.size()));
        ValueCells valueCells{vk, 0};
        std::memcpy(at(vk), "vk", 2);
        putU16(bins_, vk + 4 + 0x02, std::uint16_t(valueName.size()));
        putU32(bins_, vk + 4 + 0x0c, value.type);
        putU16(bins_, vk + 4 + 0x10, valueCompressed ? 1 : 0);
        std::memcpy(at(vk) + 0x14, valueName.constData(), std::size_t(valueName.size()));
        const std::uint32_t size = std::uint32_t(value.data.size());
        // Up to 4 bytes sit in the offset field itself, with the top bit of the size set: a DWORD
        // has size 0x80000004, empty data 0x80000000. `valueCells.data` then stays 0.
        if (size <= 4) {
            putU32(bins_, vk + 4 + 0x04, size | 0x80000000);
            std::memcpy(at(vk) + 0x08, value.data.constData(), size);
        } else {
            putU32(bins_, vk + 4 + 0x04, size);
            const std::uint32_t data = writeData(value.data, valueCells);
            putU32(bins_, vk + 4 + 0x08, data);
        }
        values.push_back(vk);
        cells.values.push_back(valueCells);
    }
    if (!values.empty()) {
        cells.valueList = allocate(values.size() * 4);
        for (std::size_t i = 0; i < values.size(); ++i)
            putU32(bins_, cells.valueList + 4 + i * 4, values[i]);
        putU32(bins_, nk + 4 + 0x24, std::uint32_t(values.size()));
        putU32(bins_, nk + 4 + 0x28, cells.valueList);
    }

    // Sorts indices, as the tree is const. Without sortSubkeys the given order is kept, which
    // yields a hive with unsorted lists if the tree is unsorted.
    std::vector<std::size_t> order(key.subkeys.size());
    std::iota(order.begin(), order.end(), 0);
    if (options_.sortSubkeys)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return compareNames(key.subkeys[a].name, key.subkeys[b].name) < 0;
        });
    std::vector<std::uint32_t> children;
    for (std::size_t index : order) {
        const TreeKey& child = key.subkeys[index];
        const QString childPath = path + u'\\' + child.name;
        // The whole subtree is written before this key's own subkey list, as the list needs the
        // children's offsets. `children` follows `order`, which the hashes below rely on.
        children.push_back(writeKey(child, nk, childPath, layout));
    }
    if (!children.empty()) {
        std::vector<std::uint32_t> leaves;
        // leafCapacity must be at least 1, or the loop would not advance. With a capacity of 2,
        // five subkeys give leaves of 2, 2 and 1.
        for (std::size_t first = 0; first < children.size(); first += options_.leafCapacity) {
            const std::size_t count = std::min(options_.leafCapacity, children.size() - first);
            const std::uint32_t leaf = allocate(4 + count * 8);
            std::memcpy(at(leaf), "lh", 2);
            putU16(bins_, leaf + 4 + 2, std::uint16_t(count));
            for (std::size_t i = 0; i < count; ++i) {
                putU32(bins_, leaf + 4 + 4 + i * 8, children[first + i]);
                putU32(bins_, leaf + 4 + 8 + i * 8, nameHash(key.subkeys[order[first + i]].name));
            }
            leaves.push_back(leaf);
        }
        // A single leaf serves as the list directly. Only several leaves get an "ri" index above
        // them, and only then is `cells.leaves` filled.
        std::uint32_t list = leaves.front();
        if (leaves.size() > 1) {
            list = allocate(4 + leaves.size() * 4);
            std::memcpy(at(list), "ri", 2);
            putU16(bins_, list + 4 + 2, std::uint16_t(leaves.size()));
            for (std::size_t i = 0; i < leaves.size(); ++i)
                putU32(bins_, list + 4 + 4 + i * 4, leaves[i]);
            cells.leaves = leaves;
        }
        cells.subkeyList = list;
        // Counts the subkeys over all leaves, not the leaves.
        putU32(bins_, nk + 4 + 0x14, std::uint32_t(children.size()));
        putU32(bins_, nk + 4 + 0x1c, list);
    }
    // Siblings of the same name share a path, so the one written last is the one the layout keeps.
    layout[path] = std::move(cells);
    return nk;
}

// Call once, after the whole tree is written: the bins' size and the number of users of the shared
// descriptor are final only then.
QByteArray Writer::finish(std::uint32_t root) {
    closeBin();
    if (sharedSecurity_ != 0)
        putU32(bins_, sharedSecurity_ + 4 + 0x0c, sharedUsers_);
    QByteArray file(4096, '\0');
    std::memcpy(file.data(), "regf", 4);
    // The two sequence numbers are equal, as in a hive whose last write was completed.
    putU32(file, 0x04, 1);
    putU32(file, 0x08, 1);
    putU32(file, 0x14, 1);
    putU32(file, 0x18, options_.minorVersion);
    putU32(file, 0x20, 1);
    putU32(file, 0x24, root);
    putU32(file, 0x28, std::uint32_t(bins_.size()));
    putU32(file, 0x2c, 1);
    // Keeps the end of a long name. 31 units fill 62 of the field's 64 bytes, so a terminating
    // zero remains.
    const QString name = options_.embeddedName.right(31);
    std::memcpy(file.data() + 0x30, name.utf16(), std::size_t(name.size()) * 2);
    // Must follow every change to the header, since the sum covers the fields set above. The bins
    // are not part of it.
    fixChecksum(file);
    return file + bins_;
}

} // namespace

// Stores the low byte first whatever the host's byte order. Both bytes must already lie within the
// array.
void putU16(QByteArray& bytes, std::size_t at, std::uint16_t value) {
    bytes[qsizetype(at)] = char(value & 0xff);
    bytes[qsizetype(at + 1)] = char(value >> 8);
}

void putU32(QByteArray& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[qsizetype(at) + i] = char((value >> (8 * i)) & 0xff);
}

// XORs the 127 words before the checksum field, which is itself left out, so it can be run again
// after a test has changed the header. `bytes` must hold at least 512 bytes.
void fixChecksum(QByteArray& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset < 0x1fc; offset += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes.constData() + offset, 4);
        sum ^= word;
    }
    // The format keeps 0 and 0xffffffff out of the field, so these two sums are moved to their
    // neighbours.
    if (sum == 0xffffffff)
        sum = 0xfffffffe;
    if (sum == 0)
        sum = 1;
    putU32(bytes, 0x1fc, sum);
}

// Each call uses a fresh Writer, because its bins and shared descriptor belong to one hive.
WrittenHive writeHive(const TreeKey& root, const WriteOptions& options) {
    Writer writer(options);
    WrittenHive written;
    const std::uint32_t rootCell = writer.writeKey(root, 0, QString(), written.keys);
    written.bytes = writer.finish(rootCell);
    return written;
}

} // namespace quernix::testing
