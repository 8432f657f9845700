/*
 * Turns a request into one set of registry roots. Opening first settles the list of sources,
 * falling back to a default when none is named, then recognises the kind of each before it opens
 * the first. Each source becomes a Layer, in request order, and combineLayers merges them. Listing
 * the files that would be read settles and recognises the sources the same way, but turns a
 * SourceError into a result instead of passing it on.
 */
#include "registry/sources/open_sources.h"

#include "registry/hive/hive_file.h"
#include "registry/hive/log_files.h"
#include "registry/model/memory_key.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/combine.h"
#include "registry/sources/hive_place.h"
#include "registry/sources/image_installation.h"
#include "registry/sources/source_kind.h"
#include "registry/sources/windows_installation.h"
#include "registry/wine/wine_prefix.h"

#include <QDir>
#include <algorithm>

namespace quernix {
namespace {

// The source opened when none is named: $WINEPREFIX, else ~/.wine when it holds system.reg,
// else the bundled sample.
QString defaultSource(const SourceRequest& request) {
    const QString prefix = decodePath(qgetenv("WINEPREFIX"));
    // A WINEPREFIX that is set wins without a look for system.reg, so a mistaken one is not passed
    // over for ~/.wine. One set to nothing counts as unset.
    if (!prefix.isEmpty())
        return prefix;
    const QByteArray homeBytes = qgetenv("HOME");
    const QString home = pathInFolder(
        homeBytes.isEmpty() ? QDir::homePath() : decodePath(homeBytes), QStringLiteral(".wine"));
    if (statPath(home + QStringLiteral("/system.reg")).isFile())
        return home;
    if (request.sampleDir.isEmpty())
        throw SourceError("no registry to open: no Wine prefix ($WINEPREFIX or ~/.wine with "
                          "system.reg) and no sample registry installed");
    return request.sampleDir;
}

// `key` below empty keys named by `path`, so that it shows there once the layers merge.
std::shared_ptr<Key> placedAt(QStringView path, std::shared_ptr<Key> key) {
    const auto names = path.split(u'\\', Qt::SkipEmptyParts);
    // Built from the innermost name outwards: for A\B, the key is mounted as B in a new key, and
    // that one as A in another, which is returned. An empty path gives back the key itself.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        auto parent = std::make_shared<MemoryKey>();
        parent->mount(it->toString(), std::move(key));
        key = std::move(parent);
    }
    return key;
}

Layer openWine(const QString& path, const WarningSink& warn) {
    Layer layer;
    layer.source = path;
    layer.roots = wine::openPrefix(path, warn);
    layer.hasOwnViews = true;
    return layer;
}

Layer openHive(const QString& path, const SourceRequest& request, const WarningSink& warn) {
    hive::OpenedHive hive = hive::openFile(path, warn, request.logs);
    // A place in the request wins over the one worked out from the hive's embedded name and its
    // path.
    const HivePlace place = request.hivePlace.value_or(placeHive(hive.embeddedName, path));
    std::shared_ptr<Key> root = std::move(hive.root);
    // Tested on the final place, so a system hive that the request puts elsewhere is shown without
    // a CurrentControlSet.
    if (place.root == Root::LocalMachine && place.path == SystemHive)
        root = withCurrentControlSet(std::move(root), path, warn);
    Layer layer;
    layer.source = path;
    layer.roots[static_cast<std::size_t>(place.root)] = placedAt(place.path, std::move(root));
    layer.claims << placeText(place);
    layer.hivePlace = place;
    return layer;
}

// Makes no claims, so the places an export fills stay free for another source's hive.
Layer openExport(const QString& path, const WarningSink& warn) {
    Layer layer;
    layer.source = path;
    layer.roots = regfile::openFile(path, warn);
    return layer;
}

Layer openLayer(const QString& path, SourceKind kind, const ImageChoice& choice,
                const SourceRequest& request, const WarningSink& warn) {
    // An entry in choices for another kind of source does no harm as long as neither its volume
    // nor its snapshot is set.
    if (kind != SourceKind::DiskImage && choice != ImageChoice{})
        throw SourceError(QStringLiteral("%1: --volume and --snapshot choose in a disk image, and "
                                         "this is none")
                              .arg(path));
    switch (kind) {
    case SourceKind::DiskImage:
        return openImageInstallation(path, choice, request.user, request.logs, warn);
    case SourceKind::WinePrefix:
        return openWine(path, warn);
    case SourceKind::WindowsInstallation:
        return openWindowsInstallation(path, request.user, request.logs, warn);
    case SourceKind::Hive:
        return openHive(path, request, warn);
    case SourceKind::Export:
        return openExport(path, warn);
    }
    // Each SourceKind returns above; this covers a value outside the enum, so that the function
    // cannot end without a result.
    throw SourceError(QStringLiteral("%1: not a registry source").arg(path));
}

QStringList namedSources(const SourceRequest& request) {
    return request.sources.isEmpty() ? QStringList{defaultSource(request)} : request.sources;
}

std::vector<Layer> openLayers(const SourceRequest& request, const WarningSink& warn) {
    const QStringList sources = namedSources(request);
    // Kinds are gathered in a pass of their own, so a source that is not recognised, or a user
    // that no source can have, is refused before any source is opened.
    std::vector<SourceKind> kinds;
    for (const QString& source : sources)
        kinds.push_back(recogniseSource(source));
    if (!request.user.isEmpty() && std::none_of(kinds.begin(), kinds.end(), [](SourceKind kind) {
            return kind == SourceKind::WindowsInstallation || kind == SourceKind::DiskImage;
        }))
        throw SourceError(QStringLiteral("--user %1: only a Windows installation has users to "
                                         "choose from, and no source is one")
                              .arg(request.user));
    std::vector<Layer> layers;
    // The choices may be fewer than the sources: with three sources and one choice, the second and
    // third get an empty ImageChoice.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        layers.push_back(openLayer(sources[qsizetype(i)], kinds[i],
                                   i < request.choices.size() ? request.choices[i] : ImageChoice{},
                                   request, warn));
    return layers;
}

} // namespace

Roots openSources(const SourceRequest& request, const WarningSink& warn) {
    return combineLayers(openLayers(request, warn));
}

OpenedSource openSource(const SourceRequest& request, const WarningSink& warn) {
    std::vector<Layer> layers = openLayers(request, warn);
    // Checked after opening, so when one of several sources cannot be opened, its own error is
    // thrown rather than this one.
    if (layers.size() != 1)
        throw SourceError(QStringLiteral("give one source, not %1").arg(layers.size()));
    OpenedSource opened;
    // Must be copied out before the layers are moved into combineLayers.
    opened.hivePlace = layers.front().hivePlace;
    opened.roots = combineLayers(std::move(layers));
    return opened;
}

std::vector<SourceFile> sourceFiles(const SourceRequest& request) {
    QStringList sources;
    try {
        sources = namedSources(request);
    } catch (const SourceError&) {
        return {}; // no registry to open, as opening them tells
    }
    std::vector<SourceFile> files;
    for (const QString& source : sources) {
        QStringList read;
        // Caught for each source, so one that cannot be recognised or listed does not lose the
        // files of the others.
        try {
            switch (recogniseSource(source)) {
            case SourceKind::WinePrefix:
                read = wine::prefixFiles(source);
                break;
            case SourceKind::WindowsInstallation:
                read = windowsInstallationFiles(source);
                break;
            case SourceKind::Hive:
                // With --no-logs too: a hive's logs are part of it.
                read = QStringList{source} + hive::findTransactionLogs(systemFiles(), source);
                break;
            case SourceKind::Export:
                read = QStringList{source};
                break;
            case SourceKind::DiskImage:
                read = diskImageFiles(source);
                break;
            }
        } catch (const SourceError&) {
            read = QStringList{source}; // opening it tells what is wrong
        }
        // Files are not compared between sources: one that two sources read is listed twice, once
        // under each.
        for (const QString& file : read)
            files.push_back({source, file});
    }
    return files;
}

} // namespace quernix
