#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"

#include <QString>
#include <functional>

namespace quernix::records {

// One key that a file stores, met where it is stored.
struct StoredKey {
    const QString& path; // the root's name first
    QStringView name;    // the name its parent gives it; empty where the walk starts
    std::size_t depth;   // levels below where the walk starts
    Key& key;
    Root root;
};

// Visits each key of the roots once, at the path that names where it is stored:
// HKEY_LOCAL_MACHINE and HKEY_USERS first, then HKEY_CURRENT_USER for what they do not hold (a
// user's hive opened alone). HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG, keys shown where a link
// leads to them (Wine's CurrentControlSet) and the second place of a key shown twice (a hive's
// CurrentControlSet, HKEY_CURRENT_USER beside its HKEY_USERS place) are passed over with what
// lies below them. Keys in each root come in the window's order; the walk
// is walkTree's (links back to an ancestor and keys past the depth limit are warned about).
void walkStoredKeys(const Roots& roots, const std::function<void(const StoredKey&)>& visit,
                    const WarningSink& warn);

// The same from one key, named by its full path and lying `depth` levels below `root`.
void walkStoredKeys(std::shared_ptr<Key> key, const QString& path, std::size_t depth, Root root,
                    const std::function<void(const StoredKey&)>& visit, const WarningSink& warn);

} // namespace quernix::records
