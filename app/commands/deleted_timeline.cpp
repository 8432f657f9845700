/*
 * Collects the hives a walk passes through, then adds their deleted keys to the timeline. meet()
 * must see the keys in walk order, since a hive's place may come from the view met just before its
 * own keys. addEntries() then scans each hive, works out where its root lies and filters the keys
 * by time and path.
 */
#include "app/commands/deleted_timeline.h"

#include "registry/hive/deleted_records.h"
#include "registry/hive/hive_key.h"
#include "registry/names/names.h"

namespace quernix {

bool atOrBelow(const QString& path, const QString& top) {
    const QString folded = foldedName(path);
    const QString foldedTop = foldedName(top);
    // The character after the prefix must be a separator: A\Software starts with A\Soft, but has
    // 'w' at index 6, so it is not below it. Equal sizes are tested first, which keeps the index
    // in range.
    return folded.startsWith(foldedTop) &&
           (folded.size() == foldedTop.size() || folded[foldedTop.size()] == u'\\');
}

void DeletedTimeline::meet(const records::StoredKey& stored) {
    const KeyIdentity identity = stored.key.identity();
    const auto* hiveKey = dynamic_cast<const hive::HiveKey*>(&stored.key);
    if (!hiveKey) {
        // A view of a hive's root (one with keys mounted under it) passes on its identity.
        viewStore_ = identity.store;
        view_ = {stored.path, identity.node, stored.root};
        return;
    }
    if (byStore_.count(identity.store))
        return;
    byStore_.emplace(identity.store, hives_.size());
    // If the last view belongs to this store, the hive was entered there, above this key, so the
    // view's place counts as the first.
    Met first = viewStore_ == identity.store ? view_ : Met{stored.path, identity.node, stored.root};
    hives_.push_back({hiveKey->image(), std::move(first)});
}

void DeletedTimeline::addEntries(TimelineKeys& keys, const Filter& filter, bool everyFact,
                                 const WarningSink& warn) const {
    for (const Hive& hive : hives_) {
        const hive::DeletedRecords records = hive::DeletedRecords::scan(hive.image, warn);
        if (records.keys().empty())
            continue;
        std::optional<QString> place;
        if (hive.first.node == hive.image->rootCell()) {
            place = hive.first.path;
        } else {
            // Met below its root (--key): the names from the root to that key end its path.
            const QString below = records.livePath(std::uint32_t(hive.first.node)).join(u'\\');
            // With `below` Wine, a path ending in \SOFTWARE\Wine loses 5 characters, the separator
            // included, and ends in \SOFTWARE, the root's place.
            if (!below.isEmpty() && hive.first.path.endsWith(u'\\' + below))
                place = hive.first.path.chopped(below.size() + 1);
        }
        if (!place) {
            warn(QStringLiteral("%1: where its root key lies cannot be told from %2; its deleted "
                                "keys are left out")
                     .arg(records.displayName(), hive.first.path));
            continue;
        }
        const bool hiveBelow = !filter.under || atOrBelow(*place, *filter.under);
        for (const hive::RecoveredKey& key : records.keys()) {
            if (!filter.inTime(key.lastWritten))
                continue;
            const QString names = records.path(key).join(u'\\');
            const QString path = key.brokenAt ? names : *place + u'\\' + names;
            // A partial path cannot be compared with `under`, so the hive's place decides. With
            // `under` at SOFTWARE\Wine and the hive at SOFTWARE, partial paths are left out, while
            // a whole path SOFTWARE\Wine\Old joins.
            if (key.brokenAt ? !hiveBelow : filter.under && !atOrBelow(path, *filter.under))
                continue;
            keys.addDeleted(key.lastWritten, hive.first.root, path,
                            {records.displayName(), key.lastWritten,
                             everyFact ? key.className : std::nullopt, std::nullopt},
                            {key.offset, key.brokenAt, *place});
        }
    }
}

} // namespace quernix
