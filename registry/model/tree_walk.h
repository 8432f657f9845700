#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"
#include "registry/names/limits.h"

#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quernix {

struct NamedSubkey {
    QString name;
    std::size_t index;
};

// The key's subkeys in the order the window lists them: by name, letter case ignored.
std::vector<NamedSubkey> subkeysInOrder(Key& key);

// The cut-offs of every walk down a tree. A key whose identity is among those of the keys on the
// way down to it (`identityOf` gives a level's) is a link that leads back to an ancestor: a walk
// that entered it would never end. A walk enters no key below the depth limit, MaxKeyDepth levels
// below its root.
template <class Level, class IdentityOf>
bool leadsBack(const std::vector<Level>& way, const KeyIdentity& identity, IdentityOf identityOf) {
    return std::any_of(way.begin(), way.end(), [&](const Level& level) {
        return std::invoke(identityOf, level) == identity;
    });
}
constexpr bool atDepthLimit(std::size_t depth) {
    return depth >= MaxKeyDepth;
}
// The warning for a key at the depth limit, named by its path.
QString depthLimitWarning(const QString& path);

// One key met by walkTree.
struct WalkedKey {
    // The root's name and the names below it, backslash-separated.
    const QString& path;
    // The name its parent gives it; empty for the key the walk starts from.
    QStringView name;
    Key& key;
    // Levels below the key the walk starts from.
    std::size_t depth;
    // A link that leads back to one of its own ancestors, or a key at the depth limit: shown
    // with no subkeys, after a warning.
    bool cutOff;
};

// Visits the key and every key below it, each before its subkeys and those in the window's
// order, iteratively and holding only the keys on the current path. `visit` returns false to
// leave a key's subkeys out. A link leading back to one of its ancestors would make the walk
// endless, so it is visited once, cut off, with a warning; so is a key MaxKeyDepth levels below
// its root, counted from the root: the key the walk starts from lies `depth` levels below it.
// `enters`, when given, is asked before each subkey is made, with the levels below the key the
// walk starts from at which it lies: false leaves it out, unmade and unvisited, with what lies
// below it.
void walkTree(std::shared_ptr<Key> key, const QString& path, std::size_t depth,
              const std::function<bool(const WalkedKey&)>& visit, const WarningSink& warn,
              const std::function<bool(std::size_t depth)>& enters = {});

} // namespace quernix
