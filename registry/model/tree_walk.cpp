/*
 * Walks a key tree depth first, on a vector of levels instead of by recursion. Each key passes
 * through one step that checks the cut-offs, calls the visitor and, if the visitor agrees, pushes
 * a level with the key's sorted subkeys; the loop takes subkeys from the top level until it is
 * used up. One path string serves the whole walk, cut back and extended for each subkey.
 */
#include "registry/model/tree_walk.h"

#include "registry/names/names.h"

#include <algorithm>

namespace quernix {
namespace {

struct Level {
    std::shared_ptr<Key> key;
    KeyIdentity identity;
    std::vector<NamedSubkey> subkeys;
    std::size_t next = 0;
    qsizetype pathLength = 0;
};

} // namespace

QString depthLimitWarning(const QString& path) {
    return QStringLiteral("%1: deeper than a registry's %2 levels; what lies below is left out")
        .arg(path, QString::number(MaxKeyDepth));
}

std::vector<NamedSubkey> subkeysInOrder(Key& key) {
    const std::size_t count = key.subkeyCount();
    std::vector<NamedSubkey> subkeys;
    subkeys.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        subkeys.push_back({key.subkeyName(i), i});
    const auto before = [](const NamedSubkey& a, const NamedSubkey& b) {
        return compareNames(a.name, b.name) < 0;
    };
    // Most sources list their subkeys in this order already.
    if (!std::is_sorted(subkeys.begin(), subkeys.end(), before))
        std::stable_sort(subkeys.begin(), subkeys.end(), before);
    return subkeys;
}

void walkTree(std::shared_ptr<Key> key, const QString& path, std::size_t depth,
              const std::function<bool(const WalkedKey&)>& visit, const WarningSink& warn,
              const std::function<bool(std::size_t depth)>& enters) {
    QString current = path;
    std::vector<Level> levels;
    const auto enter = [&](std::shared_ptr<Key> next, QStringView name) {
        const KeyIdentity identity = next->identity();
        bool cutOff = false;
        if (leadsBack(levels, identity, &Level::identity)) {
            cutOff = true;
            warn(QStringLiteral("%1: a link that leads back to a key above it; shown once, "
                                "without what lies below")
                     .arg(current));
        } else if (atDepthLimit(depth + levels.size()) && next->subkeyCount() > 0) {
            // A key at the limit without subkeys is not cut off, as nothing is left out. In a walk
            // started at depth 510, keys two levels down reach 512.
            cutOff = true;
            warn(depthLimitWarning(current));
        }
        // The path handed over is the shared string, which later steps change: a visitor that
        // keeps it must copy it.
        const bool descend =
            visit(WalkedKey{current, name, *next, levels.size(), cutOff}) && !cutOff;
        if (descend)
            levels.push_back({next, identity, subkeysInOrder(*next), 0, current.size()});
    };
    enter(std::move(key), {});
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.subkeys.size()) {
            levels.pop_back();
            continue;
        }
        const NamedSubkey& subkey = level.subkeys[level.next++];
        // next has already moved on, so a refused subkey is not met again.
        if (enters && !enters(levels.size()))
            continue;
        current.truncate(level.pathLength);
        current += u'\\';
        current += subkey.name;
        // This may push onto levels and so move its elements: level must not be used afterwards,
        // and the next turn fetches it anew.
        enter(level.key->subkey(subkey.index), subkey.name);
    }
}

} // namespace quernix
