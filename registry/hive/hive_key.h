#pragma once

#include "registry/hive/byte_view.h"
#include "registry/hive/hive_image.h"
#include "registry/key.h"

#include <optional>
#include <vector>

namespace quernix::hive {

// The fields of a key node ("nk") that browsing needs. Raises HiveDamage when the cell is no
// key node or its name runs past the cell.
struct KeyNode {
    QString name;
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

// One key of a hive. Its subkey list and value list are read when first asked for, then kept
// for as long as this object lives. Entries that cannot be read (a damaged cell, a list that
// leads back to the key or an ancestor, a key listed twice) are left out with one warning.
class HiveKey : public Key {
public:
    // `path` holds the cell offsets of the key's ancestors, root first; `offset` must be a
    // readable key node (readKeyNode succeeded).
    HiveKey(std::shared_ptr<const HiveImage> image, std::uint32_t offset,
            std::vector<std::uint32_t> path);

    std::size_t subkeyCount() override { return subkeys().size(); }
    QString subkeyName(std::size_t index) override { return subkeys()[index].name; }
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values().size(); }
    QString valueName(std::size_t index) override { return values()[index].name; }
    Value value(std::size_t index) override;

private:
    struct Entry {
        std::uint32_t offset;
        QString name;
    };
    const std::vector<Entry>& subkeys();
    const std::vector<Entry>& values();
    std::vector<Entry> readSubkeys() const;
    std::vector<Entry> readValues() const;
    void damage(const QString& what) const;
    void leaveOut(const QString& what) const;

    std::shared_ptr<const HiveImage> image_;
    std::uint32_t offset_;
    std::vector<std::uint32_t> path_; // ancestors and this key
    KeyNode node_;
    std::optional<std::vector<Entry>> subkeys_;
    std::optional<std::vector<Entry>> values_;
    std::optional<bool> subkeysSorted_;
};

} // namespace quernix::hive
