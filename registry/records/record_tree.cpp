/*
 * Turns a key tree into records: walkTree picks the keys and their order, and the visitor writes
 * each key followed at once by its values.
 */
#include "registry/records/record_tree.h"

#include "registry/model/tree_walk.h"

namespace quernix::records {

void writeRecordTree(RecordWriter& writer, std::shared_ptr<Key> key, const QString& path,
                     std::size_t depth, const WarningSink& warn) {
    walkTree(
        std::move(key), path, depth,
        [&](const WalkedKey& walked) {
            writer.key(walked.path, walked.key);
            // A key that is cut off still gets its own record, but false ends its turn before any
            // value is written.
            if (walked.cutOff)
                return false;
            const std::size_t count = walked.key.valueCount();
            // Asked once per key rather than once per value, and not at all for a key without
            // values.
            const QString source = count > 0 ? walked.key.storedIn() : QString();
            for (std::size_t i = 0; i < count; ++i)
                writer.value(walked.path, source, walked.key.value(i));
            return true;
        },
        warn);
}

void writeRecordRoots(RecordWriter& writer, const Roots& roots, const WarningSink& warn) {
    for (std::size_t i = 0; i < RootCount; ++i) {
        const auto& root = roots[i];
        if (!root || (root->subkeyCount() == 0 && root->valueCount() == 0))
            continue;
        writeRecordTree(writer, root, QLatin1String(rootName(static_cast<Root>(i))), 0, warn);
    }
}

} // namespace quernix::records
