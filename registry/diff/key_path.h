#pragma once

#include "registry/model/roots.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace quernix::diff {

// A key named by its root and the names below it.
struct KeyPath {
    Root root = Root::LocalMachine;
    QStringList names;
};

// Reads ROOT\name\..., the root by its full or its short name in any letter case, as regedit
// reads them; empty names (doubled or trailing backslashes) are dropped. Nothing when the text
// starts with no root.
std::optional<KeyPath> readKeyPath(QStringView text);

// A key found by its path, with the path as the source spells its names: the root's full name
// and each key's own name.
struct FoundKey {
    std::shared_ptr<Key> key;
    QString path;
};

// The key at path (names compared without regard to letter case); a null key when the source
// has none there.
FoundKey findKey(const Roots& roots, const KeyPath& path);

} // namespace quernix::diff
