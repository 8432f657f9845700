#include "registry/hive/hive_key.h"

#include "registry/dispatch/names.h"
#include "registry/hive/regf_format.h"
#include "registry/model/limits.h"
#include "registry/model/name_search.h"

#include <algorithm>
#include <unordered_set>

namespace quernix::hive {

namespace {

QString fileOffset(std::uint32_t cellOffset) {
    return QStringLiteral("0x%1").arg(std::uint64_t(cellOffset) + regf::base::Size, 0, 16);
}

// A UTF-16 name must be whole units; compressed ones are any bytes.
StoredName storedName(const ByteView& bytes, bool compressed) {
    if (!compressed && bytes.size() % 2 != 0)
        throw HiveDamage(QStringLiteral("the UTF-16 name at file offset 0x%1 has an odd length "
                                        "of %2 bytes")
                             .arg(bytes.origin(), 0, 16)
                             .arg(bytes.size()));
    return {bytes, compressed};
}

ByteView signedCell(const HiveImage& image, std::uint32_t offset, const char (&signature)[3],
                    std::size_t minimumSize) {
    const ByteView cell = image.cell(offset);
    if (!cell.startsWith(signature) || cell.size() < minimumSize)
        throw HiveDamage(QStringLiteral("the cell at file offset %1 is no \"%2\" record")
                             .arg(fileOffset(offset), QLatin1String(signature)));
    return cell;
}

struct ValueKey {
    ByteView cell;
    StoredName name;
};

ValueKey readValueKey(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = signedCell(image, offset, "vk", regf::vk::Name);
    const ByteView name = cell.slice(regf::vk::Name, cell.u16(regf::vk::NameLength));
    return {cell, storedName(name, cell.u16(regf::vk::Flags) & regf::vk::CompressedName)};
}

// Subkey lists come as leaves ("li", "lf", "lh") of key node offsets, or as an index root
// ("ri") of leaves. Windows never nests index roots, so neither does the reader.
struct SubkeyList {
    std::uint32_t offset = 0;
    bool indexRoot = false;
    std::size_t declared = 0; // the count the list gives, which may exceed its entries
    std::vector<std::uint32_t> entries;
};

SubkeyList readSubkeyList(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = image.cell(offset);
    SubkeyList list;
    list.offset = offset;
    std::size_t entrySize = regf::list::IndexEntrySize;
    if (cell.startsWith("lf") || cell.startsWith("lh"))
        entrySize = regf::list::HashedEntrySize;
    else if (cell.startsWith("ri"))
        list.indexRoot = true;
    else if (!cell.startsWith("li"))
        throw HiveDamage(
            QStringLiteral("the cell at file offset %1 is no subkey list").arg(fileOffset(offset)));
    // A count larger than the cell holds is cut to what the cell holds.
    list.declared = cell.u16(regf::list::Count);
    const std::size_t room = (cell.size() - std::min(cell.size(), regf::list::Entries)) / entrySize;
    const std::size_t count = std::min(list.declared, room);
    list.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        list.entries.push_back(cell.u32(regf::list::Entries + i * entrySize));
    return list;
}

// The offsets that occur more than once in a sorted list.
std::vector<std::uint32_t> repeatsIn(const std::vector<std::uint32_t>& offsets) {
    std::vector<std::uint32_t> repeated;
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] == offsets[i - 1] && (repeated.empty() || repeated.back() != offsets[i]))
            repeated.push_back(offsets[i]);
    return repeated;
}

// Tells the first meeting of an offset a list holds more than once from the later ones.
class RepeatTracker {
public:
    explicit RepeatTracker(std::vector<std::uint32_t> repeated)
        : repeated_(std::move(repeated)), met_(repeated_.size(), false) {}

    // False for an offset listed once, and for a repeated one the first time it is met.
    bool metBefore(std::uint32_t offset) {
        const auto it = std::lower_bound(repeated_.begin(), repeated_.end(), offset);
        if (it == repeated_.end() || *it != offset)
            return false;
        const auto index = static_cast<std::size_t>(it - repeated_.begin());
        if (met_[index])
            return true;
        met_[index] = true;
        return false;
    }

private:
    std::vector<std::uint32_t> repeated_; // sorted
    std::vector<bool> met_;
};

} // namespace

QString decodeName(const StoredName& name) {
    const ByteView& bytes = name.bytes;
    if (name.compressed)
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                                   qsizetype(bytes.size()));
    QString text(qsizetype(bytes.size() / 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        *out++ = QChar(char16_t(bytes.data()[i] | bytes.data()[i + 1] << 8));
    return text;
}

KeyNode readKeyNode(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = signedCell(image, offset, "nk", regf::nk::Name);
    KeyNode node;
    const ByteView name = cell.slice(regf::nk::Name, cell.u16(regf::nk::NameLength));
    node.name = storedName(name, cell.u16(regf::nk::Flags) & regf::nk::CompressedName);
    node.subkeyCount = cell.u32(regf::nk::SubkeyCount);
    node.subkeyList = cell.u32(regf::nk::SubkeyList);
    node.valueCount = cell.u32(regf::nk::ValueCount);
    node.valueList = cell.u32(regf::nk::ValueList);
    return node;
}

std::vector<ByteView> valueDataPieces(const HiveImage& image, const ByteView& vk) {
    const std::uint32_t sizeField = vk.u32(regf::vk::DataSize);
    const std::uint32_t size = sizeField & ~regf::vk::ResidentData;
    if (sizeField & regf::vk::ResidentData) {
        if (size > regf::vk::MaxResidentSize)
            throw HiveDamage(QStringLiteral("the value at file offset 0x%1 claims %2 bytes of data "
                                            "held in its 4-byte offset field")
                                 .arg(vk.origin(), 0, 16)
                                 .arg(size));
        return {vk.slice(regf::vk::DataOffset, size)};
    }
    if (size == 0)
        return {};
    // Big data may list one segment many times; what a hive holds is never larger than its bins.
    if (size > image.binsSize())
        throw HiveDamage(QStringLiteral("the value at file offset 0x%1 claims %2 bytes of data, "
                                        "more than the hive's %3 bytes of bins hold")
                             .arg(vk.origin(), 0, 16)
                             .arg(size)
                             .arg(image.binsSize()));
    const std::uint32_t dataOffset = vk.u32(regf::vk::DataOffset);
    const ByteView data = image.cell(dataOffset);
    if (size <= data.size())
        return {data.slice(0, size)};
    if (!data.startsWith("db") || data.size() < regf::db::Size)
        throw HiveDamage(QStringLiteral("the value at file offset 0x%1 claims %2 bytes of data, "
                                        "its data cell at %3 holds %4")
                             .arg(vk.origin(), 0, 16)
                             .arg(size)
                             .arg(fileOffset(dataOffset))
                             .arg(data.size()));
    const std::size_t segments = data.u16(regf::db::SegmentCount);
    const std::uint32_t listOffset = data.u32(regf::db::SegmentList);
    const ByteView list = image.cell(listOffset);
    if (!list.containsArray(0, segments, 4))
        throw HiveDamage(QStringLiteral("the big data segment list at file offset %1 holds %2 "
                                        "entries, its cell has room for %3")
                             .arg(fileOffset(listOffset))
                             .arg(segments)
                             .arg(list.size() / 4));
    std::vector<ByteView> pieces;
    std::size_t remaining = size;
    for (std::size_t i = 0; i < segments && remaining > 0; ++i) {
        const std::uint32_t segmentOffset = list.u32(i * 4);
        const ByteView segment = image.cell(segmentOffset);
        const std::size_t take = std::min(remaining, regf::db::SegmentBytes);
        if (segment.size() < take)
            throw HiveDamage(QStringLiteral("the big data segment at file offset %1 holds %2 "
                                            "bytes, %3 expected")
                                 .arg(fileOffset(segmentOffset))
                                 .arg(segment.size())
                                 .arg(take));
        pieces.push_back(segment.slice(0, take));
        remaining -= take;
    }
    if (remaining > 0)
        throw HiveDamage(QStringLiteral("the big data at %1 of the value at file offset 0x%2 "
                                        "holds %3 of its %4 bytes")
                             .arg(fileOffset(dataOffset))
                             .arg(vk.origin(), 0, 16)
                             .arg(size - remaining)
                             .arg(size));
    return pieces;
}

HiveKey::HiveKey(std::shared_ptr<const HiveImage> image, std::uint32_t offset,
                 std::vector<std::uint32_t> path)
    : image_(std::move(image)), offset_(offset), path_(std::move(path)),
      node_(readKeyNode(*image_, offset)) {
    path_.push_back(offset);
}

void HiveKey::leaveOut(const QString& what) const {
    damage(what + QStringLiteral("; left out"));
}

void HiveKey::damage(const QString& what) const {
    image_->warnDamage(
        QStringLiteral("in the key at file offset %1: %2").arg(fileOffset(offset_), what));
}

const std::vector<std::uint32_t>& HiveKey::subkeys() {
    if (!subkeys_)
        subkeys_ = readSubkeys();
    return *subkeys_;
}

const std::vector<std::uint32_t>& HiveKey::values() {
    if (!values_)
        values_ = readValues();
    return *values_;
}

std::vector<std::uint32_t> HiveKey::readSubkeys() const {
    if (node_.subkeyCount == 0)
        return {};
    if (path_.size() >= MaxKeyDepth) {
        leaveOut(QStringLiteral("its subkeys lie deeper than the %1 levels Windows allows")
                     .arg(MaxKeyDepth));
        return {};
    }
    SubkeyList top;
    try {
        top = readSubkeyList(*image_, node_.subkeyList);
    } catch (const HiveDamage& e) {
        leaveOut(QString::fromStdString(e.what()));
        return {};
    }
    const auto checkCount = [this](const SubkeyList& list) {
        if (list.declared > list.entries.size())
            damage(QStringLiteral("its subkey list at %1 counts %2 entries, its cell has room for "
                                  "%3; the rest are left out")
                       .arg(fileOffset(list.offset))
                       .arg(list.declared)
                       .arg(list.entries.size()));
    };
    checkCount(top);
    // Lists whose cells overlap can hold the same entries over and over, far more than the
    // hive has room for key nodes; reading stops there.
    const std::size_t limit = image_->binsSize() / regf::nk::SmallestCell;
    std::vector<std::uint32_t> nodes;
    if (!top.indexRoot) {
        nodes = std::move(top.entries);
    } else {
        std::unordered_set<std::uint32_t> seenLeaves;
        for (const std::uint32_t leafOffset : top.entries) {
            if (nodes.size() > limit)
                break;
            try {
                if (!seenLeaves.insert(leafOffset).second)
                    throw HiveDamage(QStringLiteral("its index root lists the subkey list at %1 "
                                                    "twice")
                                         .arg(fileOffset(leafOffset)));
                SubkeyList leaf = readSubkeyList(*image_, leafOffset);
                if (leaf.indexRoot)
                    throw HiveDamage(QStringLiteral("its index root points to another index root "
                                                    "at %1")
                                         .arg(fileOffset(leafOffset)));
                checkCount(leaf);
                nodes.insert(nodes.end(), leaf.entries.begin(), leaf.entries.end());
            } catch (const HiveDamage& e) {
                leaveOut(QString::fromStdString(e.what()));
            }
        }
    }
    if (nodes.size() > limit) {
        leaveOut(QStringLiteral("its subkey lists hold more entries than the hive has room for "
                                "key nodes (%1); the entries past them")
                     .arg(limit));
        nodes.resize(limit);
    }
    if (nodes.size() != node_.subkeyCount)
        damage(QStringLiteral("it counts %1 subkeys, its subkey lists hold %2")
                   .arg(node_.subkeyCount)
                   .arg(nodes.size()));
    std::vector<std::uint32_t> entries;
    entries.reserve(nodes.size());
    for (const std::uint32_t node : withoutRepeats(std::move(nodes))) {
        try {
            readKeyNode(*image_, node);
            entries.push_back(node);
        } catch (const HiveDamage& e) {
            leaveOut(QString::fromStdString(e.what()));
        }
    }
    return entries;
}

// A key listed twice, or a list leading back to the key or an ancestor, would make an endless
// tree: such entries are left out.
std::vector<std::uint32_t> HiveKey::withoutRepeats(std::vector<std::uint32_t> nodes) const {
    std::vector<std::uint32_t> sorted = nodes;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> repeated = repeatsIn(sorted);
    std::vector<std::uint32_t> ancestors;
    for (const std::uint32_t offset : path_)
        if (std::binary_search(sorted.begin(), sorted.end(), offset))
            ancestors.push_back(offset);
    if (repeated.empty() && ancestors.empty())
        return nodes;
    std::sort(ancestors.begin(), ancestors.end());
    std::vector<std::uint32_t> kept;
    RepeatTracker repeats(std::move(repeated));
    for (const std::uint32_t node : nodes) {
        if (std::binary_search(ancestors.begin(), ancestors.end(), node)) {
            leaveOut(QStringLiteral("its subkey list leads back to the key at %1, an ancestor or "
                                    "the key itself")
                         .arg(fileOffset(node)));
        } else if (repeats.metBefore(node)) {
            leaveOut(
                QStringLiteral("its subkey list holds the key at %1 twice").arg(fileOffset(node)));
        } else {
            kept.push_back(node);
        }
    }
    return kept;
}
std::vector<std::uint32_t> HiveKey::readValues() const {
    if (node_.valueCount == 0)
        return {};
    ByteView list;
    try {
        list = image_->cell(node_.valueList);
    } catch (const HiveDamage& e) {
        leaveOut(QString::fromStdString(e.what()));
        return {};
    }
    std::size_t count = node_.valueCount;
    if (!list.containsArray(0, count, 4)) {
        damage(QStringLiteral("it counts %1 values, its value list at %2 has room "
                              "for %3")
                   .arg(count)
                   .arg(fileOffset(node_.valueList))
                   .arg(list.size() / 4));
        count = list.size() / 4;
    }
    std::vector<std::uint32_t> offsets;
    offsets.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        offsets.push_back(list.u32(i * 4));
    std::vector<std::uint32_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    RepeatTracker repeats(repeatsIn(sorted));
    std::vector<std::uint32_t> entries;
    entries.reserve(count);
    for (const std::uint32_t offset : offsets) {
        if (repeats.metBefore(offset)) {
            leaveOut(QStringLiteral("its value list holds the value at %1 twice")
                         .arg(fileOffset(offset)));
            continue;
        }
        try {
            valueDataPieces(*image_, readValueKey(*image_, offset).cell);
            entries.push_back(offset);
        } catch (const HiveDamage& e) {
            leaveOut(QString::fromStdString(e.what()));
        }
    }
    return entries;
}

std::shared_ptr<Key> HiveKey::subkey(std::size_t index) {
    return std::make_shared<HiveKey>(image_, subkeys()[index], path_);
}

// Names were checked when the list was read, and the file does not change under a read-only
// mapping unless another program rewrites it; then the name comes back empty, with a warning.
QString HiveKey::subkeyName(std::size_t index) {
    try {
        return decodeName(readKeyNode(*image_, subkeys()[index]).name);
    } catch (const HiveDamage& e) {
        damage(QString::fromStdString(e.what()));
        return QString();
    }
}

QString HiveKey::valueName(std::size_t index) {
    try {
        return decodeName(readValueKey(*image_, values()[index]).name);
    } catch (const HiveDamage& e) {
        damage(QString::fromStdString(e.what()));
        return QString();
    }
}

std::optional<std::size_t> HiveKey::findSubkey(QStringView name) {
    const std::size_t count = subkeys().size();
    // Windows keeps subkey lists sorted by upper-cased name; search that way when the list is
    // in our name order, and scan when it is not.
    if (!subkeysSorted_) {
        subkeysSorted_ = true;
        QString previous;
        for (std::size_t i = 0; i < count && *subkeysSorted_; ++i) {
            QString current = subkeyName(i);
            subkeysSorted_ = i == 0 || compareNames(previous, current) <= 0;
            previous = std::move(current);
        }
    }
    if (!*subkeysSorted_)
        return Key::findSubkey(name);
    return findName(count, name, [&](std::size_t i) { return subkeyName(i); });
}

Value HiveKey::value(std::size_t index) {
    Value value{valueName(index), regtype::None, {}};
    try {
        const ValueKey vk = readValueKey(*image_, values()[index]);
        value.type = vk.cell.u32(regf::vk::Type);
        const std::vector<ByteView> pieces = valueDataPieces(*image_, vk.cell);
        qsizetype size = 0;
        for (const ByteView& piece : pieces)
            size += qsizetype(piece.size());
        value.data.reserve(size);
        for (const ByteView& piece : pieces)
            value.data.append(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
    } catch (const HiveDamage& e) {
        damage(QString::fromStdString(e.what()));
    }
    return value;
}

} // namespace quernix::hive
