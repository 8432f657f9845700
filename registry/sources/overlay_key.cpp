/*
 * Merges a base key's subkeys with the keys mounted over them into one sorted list, and answers
 * subkey calls from it. Each subkey method calls list() before it reads entries_, so an index is a
 * place in the merged list, not in the base. mountAt stacks such keys, one for each name of a
 * path.
 */
#include "registry/sources/overlay_key.h"

#include "registry/model/memory_key.h"
#include "registry/model/name_search.h"
#include "registry/names/names.h"

#include <QList>
#include <algorithm>

namespace quernix {

OverlayKey::OverlayKey(std::shared_ptr<Key> base, std::vector<Mount> mounts)
    : base_(std::move(base)), mounts_(std::move(mounts)) {}

void OverlayKey::list() {
    // listAll appends to entries_, so a second run would list each subkey twice.
    listed_.ensure([this] { listAll(); });
}

void OverlayKey::listAll() {
    const auto mounted = [&](QStringView name) {
        return std::any_of(mounts_.begin(), mounts_.end(),
                           [&](const Mount& m) { return sameName(m.name, name); });
    };
    const std::size_t count = base_->subkeyCount();
    entries_.reserve(count + mounts_.size());
    for (std::size_t i = 0; i < count; ++i) {
        QString name = base_->subkeyName(i);
        // Leaving out the hidden base subkey keeps its name from showing twice; i still counts it,
        // so the stored index stays valid in the base.
        if (!mounted(name))
            entries_.push_back(Entry{std::move(name), i, false});
    }
    for (std::size_t i = 0; i < mounts_.size(); ++i)
        entries_.push_back(Entry{mounts_[i].name, i, true});
    // With base A, C and mount B, entries arrive as A, C, B and leave as A, B, C; B keeps mount
    // index 0.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return compareNames(a.name, b.name) < 0;
    });
}

std::size_t OverlayKey::subkeyCount() {
    list();
    return entries_.size();
}

QString OverlayKey::subkeyName(std::size_t index) {
    list();
    return entries_[index].name;
}

std::shared_ptr<Key> OverlayKey::subkey(std::size_t index) {
    list();
    const Entry& entry = entries_[index];
    return entry.fromMount ? mounts_[entry.index].key : base_->subkey(entry.index);
}

std::optional<std::size_t> OverlayKey::findSubkey(QStringView name) {
    list();
    return findName(entries_.size(), name,
                    [&](std::size_t i) { return QStringView(entries_[i].name); });
}

// For Software\Classes, the inner call mounts key over the base's Software, and the outer call
// mounts that result over base.
std::shared_ptr<Key> mountAt(std::shared_ptr<Key> base, QStringView path,
                             std::shared_ptr<Key> key) {
    const qsizetype split = path.indexOf(u'\\');
    // Without a separator split is -1, and left(-1) gives the whole view.
    const QStringView name = path.left(split);
    const QStringView rest = split < 0 ? QStringView() : path.mid(split + 1);
    const auto index = base->findSubkey(name);
    // An existing subkey keeps the base's spelling, whatever letter case path uses.
    const QString shownName = index ? base->subkeyName(*index) : name.toString();
    std::shared_ptr<Key> below =
        rest.isEmpty() ? std::move(key)
                       : mountAt(index ? base->subkey(*index) : std::make_shared<MemoryKey>(), rest,
                                 std::move(key));
    return std::make_shared<OverlayKey>(
        std::move(base), std::vector{OverlayKey::Mount{shownName, std::move(below)}});
}

} // namespace quernix
