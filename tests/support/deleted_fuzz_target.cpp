/*
 * Scans bytes for deleted records and returns the first fault as text. One loaded image feeds both
 * the set of live cells and the scan, so the two judge the same bytes. The checks then run over
 * recovered keys with their values, values found for live keys, and values without a key, in that
 * order.
 */
#include "tests/support/deleted_fuzz_target.h"

#include "registry/hive/deleted_records.h"
#include "registry/model/source_error.h"
#include "registry/names/limits.h"

namespace quernix::testing {

QString scanDeletedAndCheck(const QByteArray& bytes) {
    std::shared_ptr<hive::HiveImage> image;
    try {
        image = hive::HiveImage::fromBytes(bytes, QStringLiteral("input"), {});
    } catch (const SourceError&) {
        return {};
    }
    const hive::LiveCells live(*image);
    const hive::DeletedRecords records = hive::DeletedRecords::scan(image, {});
    // An empty string stands for no fault, here and in checkValues, so callers pass on the first
    // one that is not empty.
    const auto inUse = [&](std::uint32_t offset, const char* what) {
        return live.usedBytes(offset)
                   ? QStringLiteral("a %1 at cell offset 0x%2 lies in used space")
                         .arg(QLatin1String(what))
                         .arg(offset, 0, 16)
                   : QString();
    };
    const auto checkValues = [&](const std::vector<hive::RecoveredValue>& values) {
        for (const hive::RecoveredValue& value : values)
            if (QString fault = inUse(value.offset, "recovered value"); !fault.isEmpty())
                return fault;
        return QString();
    };
    for (const hive::RecoveredKey& key : records.keys()) {
        if (QString fault = inUse(key.offset, "recovered key"); !fault.isEmpty())
            return fault;
        if (QString fault = checkValues(key.values); !fault.isEmpty())
            return fault;
        if (const auto depth = std::size_t(records.path(key).size()); depth > 2 * MaxKeyDepth)
            return QStringLiteral("a recovered path %1 keys deep").arg(depth);
    }
    for (const hive::LiveKeyValues& key : records.liveKeys()) {
        if (!live.parentOf(key.node))
            return QStringLiteral("values of a key the live tree does not hold");
        // The result is dropped: the call is there to run the path code on this node.
        records.livePath(key.node);
        if (QString fault = checkValues(key.values); !fault.isEmpty())
            return fault;
    }
    return checkValues(records.unassociated());
}

} // namespace quernix::testing
