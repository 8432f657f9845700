#pragma once

#include "registry/hive/byte_view.h"
#include "registry/hive/hive_image.h"
#include "registry/model/key.h"

#include <optional>
#include <vector>

namespace quernix::hive {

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

// The data of a value key ("vk") in place, as one or more pieces of the file: resident data,
// one data cell, or the segments of big data. Raises HiveDamage when any piece is not wholly
// there.
std::vector<ByteView> valueDataPieces(const HiveImage& image, const ByteView& vk);

// One key of a hive. Its subkey list and value list are read and checked when first asked
// for, then kept (as cell offsets; names are decoded when asked for) while this object lives.
// Entries that cannot be read (a damaged cell, a list that leads back to the key or an ancestor, a
// key listed twice) are left out with one warning.
class HiveKey : public Key {
public:
    // `path` holds the cell offsets of the key's ancestors, root first; `offset` must be a
    // readable key node (readKeyNode succeeded).
    HiveKey(std::shared_ptr<const HiveImage> image, std::uint32_t offset,
            std::vector<std::uint32_t> path);

    std::size_t subkeyCount() override { return subkeys().size(); }
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values().size(); }
    QString valueName(std::size_t index) override;
    Value value(std::size_t index) override;

private:
    const std::vector<std::uint32_t>& subkeys();
    const std::vector<std::uint32_t>& values();
    std::vector<std::uint32_t> readSubkeys() const;
    std::vector<std::uint32_t> readValues() const;
    std::vector<std::uint32_t> withoutRepeats(std::vector<std::uint32_t> nodes) const;
    void damage(const QString& what) const;
    void leaveOut(const QString& what) const;

    std::shared_ptr<const HiveImage> image_;
    std::uint32_t offset_;
    std::vector<std::uint32_t> path_; // ancestors and this key
    KeyNode node_;
    std::optional<std::vector<std::uint32_t>> subkeys_; // key node offsets
    std::optional<std::vector<std::uint32_t>> values_;  // value key offsets
    std::optional<bool> subkeysSorted_;
};

} // namespace quernix::hive
