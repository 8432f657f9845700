#pragma once

#include "registry/hive/hive_file.h"
#include "registry/hive/hive_image.h"
#include "registry/hive/live_cells.h"
#include "registry/model/key.h"
#include "registry/model/warnings.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quernix::hive {

// A value key found in dead space, with its data when the data's cells still check out.
struct RecoveredValue {
    std::uint32_t offset = 0; // cell offset of its value key
    Value value;              // the data is empty when lost
    bool dataLost = false;
};

// A key node found in dead space.
struct RecoveredKey {
    std::uint32_t offset = 0; // cell offset of its key node
    QString name;
    std::uint64_t lastWritten = 0; // FILETIME
    std::optional<QString> className;
    std::vector<RecoveredValue> values; // those its value list still names
    // Where its parent chain leads: to a recovered key (an index into keys(), always before
    // this one), or to a live key's node; or it breaks at `brokenAt`, the parent offset of the
    // topmost key of the chain that names no key (or closes a loop, or lies deeper than Windows
    // allows). A key under a broken chain has a partial path.
    std::optional<std::size_t> parent;
    std::optional<std::uint32_t> liveParent;
    std::optional<std::uint32_t> brokenAt;
};

// Deleted values that a live key's value list still names past its last value.
struct LiveKeyValues {
    std::uint32_t node = 0;
    std::vector<RecoveredValue> values;
};

// What a hive's dead space (see DeadSpace) still holds of deleted keys and values. Every
// candidate is checked before it is read: its signature, its size against the stale cell size
// before it, its name within the record, the record wholly in dead space, and every offset it
// holds inside the hive bins; one that fails is not reported. Value data, class names, value
// lists and big-data records count only when they too lie wholly in dead space; a value whose
// data does not is reported with its data lost. Live keys and values are never reported: they
// lie in used space. Work and memory stay in proportion to the hive: parent chains end at a
// loop or at the depth Windows allows, and the value entries and data read in all are capped by
// the bytes of dead space.
class DeletedRecords {
public:
    static DeletedRecords scan(std::shared_ptr<const HiveImage> image, const WarningSink& warn);

    // The recovered keys as trees: each parent before its children, trees under live keys in
    // the order of those keys' paths, then the partial ones by where they break.
    const std::vector<RecoveredKey>& keys() const { return keys_; }
    const std::vector<LiveKeyValues>& liveKeys() const { return liveKeys_; }
    // Deleted values whose key cannot be told, by offset.
    const std::vector<RecoveredValue>& unassociated() const { return unassociated_; }

    // The names of a recovered key's path: below the hive's root for a full path, below the
    // break for a partial one; its own name last.
    QStringList path(const RecoveredKey& key) const;
    // The names of a live key's path below the hive's root.
    QStringList livePath(std::uint32_t node) const;

    // The hive's live tree, read from the same bytes as the scan; nothing when its root key does
    // not read.
    std::shared_ptr<Key> liveRoot() const;

    const QString& embeddedName() const { return image_->embeddedName(); }
    // The file, as messages name it.
    const QString& displayName() const { return image_->displayName(); }

private:
    DeletedRecords(std::shared_ptr<const HiveImage> image, LiveCells live);

    std::shared_ptr<const HiveImage> image_;
    LiveCells live_;
    std::vector<RecoveredKey> keys_;
    std::vector<LiveKeyValues> liveKeys_;
    std::vector<RecoveredValue> unassociated_;
};

// Opens the hive as openFile does (a dirty one replayed from its logs unless Logs::Ignore) and
// scans it. Throws SourceError when the file is no hive.
DeletedRecords findDeletedInFile(const QString& path, const WarningSink& warn,
                                 Logs logs = Logs::Apply);
// The same over bytes held in memory.
DeletedRecords findDeletedInBytes(QByteArray bytes, const QString& displayName,
                                  const WarningSink& warn);

} // namespace quernix::hive
