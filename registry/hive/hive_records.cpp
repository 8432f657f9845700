/*
 * Turns cell offsets into checked records: key nodes, value keys, subkey lists, value data and
 * security descriptors. Key nodes, value keys and security records share one check of signature
 * and smallest size before their fields are read at fixed positions. An offset found in a key node
 * is handed back as it stands, and its target is checked when a caller passes it to the next
 * reader. Value data goes further: valueDataPieces follows a value key's offsets down to the last
 * segment needed. Names stay raw bytes until decodeName is called.
 */
#include "registry/hive/hive_records.h"

#include "registry/hive/regf_format.h"
#include "registry/model/utf16le.h"

#include <algorithm>

namespace quernix::hive {

namespace {

// A UTF-16 name must be whole units; compressed ones are any bytes.
StoredName storedName(const ByteView& bytes, bool compressed) {
    // Checked before the name is handed out, so that decodeName can rely on whole two-byte units.
    if (!compressed && bytes.size() % 2 != 0)
        throw HiveDamage(QStringLiteral("the UTF-16 name at file offset %1 has an odd length "
                                        "of %2 bytes")
                             .arg(hex(bytes.origin()))
                             .arg(bytes.size()));
    return {bytes, compressed};
}

// Callers pass the end of the record's fixed part as `minimumSize`, so the fixed fields lie inside
// the cell once this returns. The signature parameter takes exactly two characters and the closing
// null.
ByteView signedCell(const HiveImage& image, std::uint32_t offset, const char (&signature)[3],
                    std::size_t minimumSize) {
    const ByteView cell = image.cell(offset);
    if (!cell.startsWith(signature) || cell.size() < minimumSize)
        throw HiveDamage(QStringLiteral("the cell at file offset %1 is no \"%2\" record")
                             .arg(fileOffset(offset), QLatin1String(signature)));
    return cell;
}

} // namespace

QString fileOffset(std::uint32_t cellOffset) {
    // Cell offsets count from the end of the base block. The sum is made in 64 bits because an
    // offset near the top of the 32-bit range would wrap to a small, misleading number.
    return hex(std::uint64_t(cellOffset) + regf::base::Size);
}

ValueKey readValueKey(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = signedCell(image, offset, "vk", regf::vk::Name);
    // The name follows the fixed part directly, and its length is counted in bytes, not
    // characters.
    const ByteView name = cell.slice(regf::vk::Name, cell.u16(regf::vk::NameLength));
    return {offset, cell, storedName(name, cell.u16(regf::vk::Flags) & regf::vk::CompressedName)};
}

SubkeyList readSubkeyList(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = image.cell(offset);
    SubkeyList list;
    list.offset = offset;
    // This size holds for "li" and "ri", whose entries are bare offsets. Entries of "lf" and "lh"
    // carry a name hint or hash after the offset and are wider.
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
    // The inner minimum keeps the unsigned subtraction from wrapping when the cell is shorter than
    // the list header. An "lf" cell of 20 bytes, with a 4-byte header and 8-byte entries, has room
    // for (20 - 4) / 8 = 2 entries, so a declared count of 5 yields 2.
    const std::size_t room = (cell.size() - std::min(cell.size(), regf::list::Entries)) / entrySize;
    const std::size_t count = std::min(list.declared, room);
    list.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        list.entries.push_back(cell.u32(regf::list::Entries + i * entrySize));
    return list;
}

QString decodeName(const StoredName& name) {
    const ByteView& bytes = name.bytes;
    // Latin-1 gives each byte a character of the same number, so no byte value can fail to decode.
    if (name.compressed)
        return QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()),
                                   qsizetype(bytes.size()));
    return utf16le::text(bytes.bytes());
}

KeyNode readKeyNode(const HiveImage& image, std::uint32_t offset) {
    const ByteView cell = signedCell(image, offset, "nk", regf::nk::Name);
    KeyNode node;
    const ByteView name = cell.slice(regf::nk::Name, cell.u16(regf::nk::NameLength));
    node.name = storedName(name, cell.u16(regf::nk::Flags) & regf::nk::CompressedName);
    // Counts and list offsets are copied unchecked: a node reads well even when its lists are
    // damaged, and whoever follows them has to handle that.
    node.subkeyCount = cell.u32(regf::nk::SubkeyCount);
    node.subkeyList = cell.u32(regf::nk::SubkeyList);
    node.valueCount = cell.u32(regf::nk::ValueCount);
    node.valueList = cell.u32(regf::nk::ValueList);
    return node;
}

std::vector<ByteView> valueDataPieces(const HiveImage& image, const ValueKey& value) {
    const ByteView& vk = value.cell;
    // Only a message needs the offset as text; a walk reads millions of values.
    const auto at = [&] { return fileOffset(value.offset); };
    const std::uint32_t sizeField = vk.u32(regf::vk::DataSize);
    // One bit of the size field says where the data is, and the rest is the length: 0x80000004
    // means four bytes held in the value key itself.
    const std::uint32_t size = sizeField & ~regf::vk::ResidentData;
    if (sizeField & regf::vk::ResidentData) {
        if (size > regf::vk::MaxResidentSize)
            throw HiveDamage(QStringLiteral("the value at file offset %1 claims %2 bytes of data "
                                            "held in its 4-byte offset field")
                                 .arg(at())
                                 .arg(size));
        // Resident data of length 0 gives one empty piece, while an empty value without the
        // resident bit gives no pieces at all.
        return {vk.slice(regf::vk::DataOffset, size)};
    }
    // Decided before the data offset is looked at, since that offset need not name a readable cell
    // when there is no data.
    if (size == 0)
        return {};
    // Big data may list one segment many times; what a hive holds is never larger than its bins.
    if (size > image.binsSize())
        throw HiveDamage(QStringLiteral("the value at file offset %1 claims %2 bytes of data, "
                                        "more than the hive's %3 bytes of bins hold")
                             .arg(at())
                             .arg(size)
                             .arg(image.binsSize()));
    const std::uint32_t dataOffset = vk.u32(regf::vk::DataOffset);
    const ByteView data = image.cell(dataOffset);
    // The size decides before the signature does: plain data may happen to begin with the letters
    // "db", and it is taken as it is when the cell holds enough bytes.
    if (size <= data.size())
        return {data.slice(0, size)};
    if (!data.startsWith("db") || data.size() < regf::db::Size)
        throw HiveDamage(QStringLiteral("the value at file offset %1 claims %2 bytes of data, "
                                        "its data cell at %3 holds %4")
                             .arg(at())
                             .arg(size)
                             .arg(fileOffset(dataOffset))
                             .arg(data.size()));
    const std::size_t segments = data.u16(regf::db::SegmentCount);
    const std::uint32_t listOffset = data.u32(regf::db::SegmentList);
    const ByteView list = image.cell(listOffset);
    using regf::db::SegmentEntrySize;
    // Checked for the whole list at once, so the loop below can read any entry it reaches.
    if (!list.containsArray(0, segments, SegmentEntrySize))
        throw HiveDamage(QStringLiteral("the big data segment list at file offset %1 holds %2 "
                                        "entries, its cell has room for %3")
                             .arg(fileOffset(listOffset))
                             .arg(segments)
                             .arg(list.size() / SegmentEntrySize));
    std::vector<ByteView> pieces;
    std::size_t remaining = size;
    // Stops as soon as the size is met, so surplus segments in the list are neither read nor
    // checked.
    for (std::size_t i = 0; i < segments && remaining > 0; ++i) {
        const std::uint32_t segmentOffset = list.u32(i * SegmentEntrySize);
        const ByteView segment = image.cell(segmentOffset);
        // Each segment but the last must supply a full share. With segments of 16344 bytes, a
        // value of 40000 bytes is taken as 16344, 16344 and 7312. A cell may be larger than its
        // share, and the rest of it is left out.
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
    // The list ended before the claimed size was reached; a partial value is never returned.
    if (remaining > 0)
        throw HiveDamage(QStringLiteral("the big data at %1 of the value at file offset %2 "
                                        "holds %3 of its %4 bytes")
                             .arg(fileOffset(dataOffset))
                             .arg(at())
                             .arg(size - remaining)
                             .arg(size));
    return pieces;
}

SecurityDescriptor readSecurityRecord(const HiveImage& image, std::uint32_t offset) {
    const ByteView record = signedCell(image, offset, "sk", regf::sk::Descriptor);
    // The decoder is given just the bytes the record claims for its descriptor, not the rest of
    // the cell.
    return decodeSecurityDescriptor(
        record.slice(regf::sk::Descriptor, record.u32(regf::sk::DescriptorSize)));
}

} // namespace quernix::hive
