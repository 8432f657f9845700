#pragma once

#include "registry/model/roots.h"
#include "registry/sources/hive_place.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace quernix {

// What one source adds to the registry: a key for each root it fills (nullptr where it adds
// nothing), and the places its hives take, which no other source's hive may take too.
struct Layer {
    QString source;
    Roots roots;
    QStringList claims;
    // A Wine prefix: its HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG are views of its own
    // HKEY_LOCAL_MACHINE, made by its reader, not by the combination.
    bool hasOwnViews = false;
    // A hive file: where it shows.
    std::optional<HivePlace> hivePlace;
};

} // namespace quernix
