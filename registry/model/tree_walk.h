#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"

#include <QString>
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
// endless, so it is visited once, cut off, with a warning; so is a key MaxKeyDepth levels down.
void walkTree(std::shared_ptr<Key> key, const QString& path,
              const std::function<bool(const WalkedKey&)>& visit, const WarningSink& warn);

} // namespace quernix
