#pragma once

#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/sources/hive_place.h"

#include <QStringList>
#include <optional>

namespace quernix {

// What the command line asks for: the sources in order, the user whose hive is
// HKEY_CURRENT_USER for a Windows installation, where the bundled sample registry lies, and
// whether dirty hives are shown with their transaction logs applied (--no-logs: as on disk).
struct SourceRequest {
    QStringList sources;
    QString user;
    QString sampleDir;
    hive::Logs logs = hive::Logs::Apply;
    // Where a hive file among the sources shows instead of the place its names give it, so that
    // two copies of a hive named apart compare at one place.
    std::optional<HivePlace> hivePlace;
};

// One source opened on its own, as each side of a diff is, and where it shows when it is a hive
// file.
struct OpenedSource {
    Roots roots;
    std::optional<HivePlace> hivePlace;
};

// Opens and combines the sources, each recognised by its content. With none: $WINEPREFIX, else
// ~/.wine when it holds system.reg, else the sample. Throws SourceError naming the source
// and the reason when one cannot be opened, or when a user is asked for and no source is a
// Windows installation.
Roots openSources(const SourceRequest& request, const WarningSink& warn);

// The request's one source (the default one when it names none) opened as openSources opens it.
OpenedSource openSource(const SourceRequest& request, const WarningSink& warn);

} // namespace quernix
