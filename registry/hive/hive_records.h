#pragma once

#include "registry/hive/byte_view.h"
#include "registry/hive/hive_image.h"
#include "registry/hive/security_descriptor.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quernix::hive {

// The records of a hive's cells, decoded and checked: each reader raises HiveDamage when its cell
// is not the record it should be or does not hold what it claims.

// A cell offset as the file offset that messages give.
QString fileOffset(std::uint32_t cellOffset);

// A name as a record stores it: Latin-1 when compressed, else UTF-16LE.
struct StoredName {
    ByteView bytes;
    bool compressed = false;
};
QString decodeName(const StoredName& name);

// The fields of a key node ("nk") that browsing needs. Raises HiveDamage when the cell is no
// key node or its name runs past the cell (or is UTF-16 of an odd length).
struct KeyNode {
    StoredName name;
    std::uint32_t subkeyCount = 0;
    std::uint32_t subkeyList = 0;
    std::uint32_t valueCount = 0;
    std::uint32_t valueList = 0;
};
KeyNode readKeyNode(const HiveImage& image, std::uint32_t offset);

// A value key ("vk") and its name; messages name it by its cell's offset.
struct ValueKey {
    std::uint32_t offset = 0;
    ByteView cell;
    StoredName name;
};
ValueKey readValueKey(const HiveImage& image, std::uint32_t offset);

// The data of a value key in place, as one or more pieces of the file: resident data, one data
// cell, or the segments of big data. Raises HiveDamage when any piece is not wholly there.
std::vector<ByteView> valueDataPieces(const HiveImage& image, const ValueKey& value);

// Subkey lists come as leaves ("li", "lf", "lh") of key node offsets, or as an index root
// ("ri") of leaves. Windows never nests index roots, so neither does the reader.
struct SubkeyList {
    std::uint32_t offset = 0;
    bool indexRoot = false;
    std::size_t declared = 0; // the count the list gives, which may exceed its entries
    std::vector<std::uint32_t> entries;
};
SubkeyList readSubkeyList(const HiveImage& image, std::uint32_t offset);

// The security descriptor of a security record ("sk"). Raises HiveDamage when the cell is no
// such record, its descriptor runs past it, or the descriptor is damaged.
SecurityDescriptor readSecurityRecord(const HiveImage& image, std::uint32_t offset);

} // namespace quernix::hive
