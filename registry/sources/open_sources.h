#pragma once

#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/sources/hive_place.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace quernix {

// Which volume of a disk image opens, and whether as now or as one of its shadow copies kept it
// (1 = the oldest); nullopt: the first volume holding a Windows installation, as now.
struct ImageChoice {
    std::optional<int> volume;
    std::optional<int> snapshot;

    bool operator==(const ImageChoice&) const = default;
};

// What the command line asks for: the sources in order, each one's image choice, the user whose
// hive is HKEY_CURRENT_USER for a Windows installation, where the bundled sample registry lies, and
// whether dirty hives are shown with their transaction logs applied (--no-logs: as on disk).
struct SourceRequest {
    QStringList sources;
    // One for each source, or none; a choice made for a source that is no disk image is an error.
    std::vector<ImageChoice> choices;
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

// A file that opening `source` reads.
struct SourceFile {
    QString source;
    QString file;
};

// Every file that opening the request's sources may read, for a command to keep from writing
// over: a hive and the transaction logs beside it, an export, a Wine prefix's system.reg,
// user.reg and userdef.reg, a Windows installation's hives and their logs (see
// windowsInstallationFiles), a disk image's files (see diskImageFiles). A source that is no
// registry is its own file. Found by name and by
// the first bytes of each source; a source's files that are not there may be listed or not.
std::vector<SourceFile> sourceFiles(const SourceRequest& request);

} // namespace quernix
