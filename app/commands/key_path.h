#pragma once

#include "registry/model/roots.h"

#include <QString>
#include <optional>

namespace quernix {

struct FoundKey {
    std::shared_ptr<Key> key;
    // The root's full name and each key's name as its parent spells it.
    QString path;
    // Levels below the root.
    std::size_t depth = 0;
};

// The key at a path such as HKEY_CURRENT_USER\Software\Wine or HKCU\software\wine: a root's
// full or short name, then names below it, letter case ignored. Nothing when there is none.
std::optional<FoundKey> findKey(const Roots& roots, const QString& path);

} // namespace quernix
