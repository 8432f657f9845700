#include "registry/wine/wine_prefix.h"

#include "registry/dispatch/names.h"
#include "registry/model/memory_key.h"
#include "registry/model/source_error.h"
#include "registry/wine/wine_key.h"
#include "registry/wine/wine_scan.h"

#include <QDir>
#include <QFileInfo>

namespace quernix::wine {
namespace {

using wine::detail::LoadedFile;
using wine::detail::Place;
using wine::detail::WineNamespace;

std::optional<LoadedFile> loadOptional(const QDir& dir, const QString& name, const QString& roots,
                                       const WarningSink& warn) {
    const QString path = dir.filePath(name);
    if (!QFileInfo::exists(path)) {
        warn(QStringLiteral("%1: missing; %2 empty").arg(path, roots));
        return std::nullopt;
    }
    return wine::detail::loadWineFile(mapFile(path), path, warn);
}

// The user's SID from user.reg's header, REGISTRY\User\<SID>.
QString userSid(const QStringList& relativeTo) {
    if (relativeTo.size() == 3 && sameName(relativeTo[0], u"REGISTRY") &&
        sameName(relativeTo[1], u"User"))
        return relativeTo[2];
    return {};
}

std::shared_ptr<Key> viewOrEmpty(const std::shared_ptr<WineNamespace>& space, const QString& path) {
    if (const Place place = space->resolve(path))
        return wine::detail::makeKey(space, place);
    return std::make_shared<MemoryKey>();
}

} // namespace

Roots openPrefix(const QString& dir, const WarningSink& warn) {
    const QDir prefix(dir);
    const QString systemPath = prefix.filePath(QStringLiteral("system.reg"));
    if (!QFileInfo::exists(systemPath))
        throw SourceError(QStringLiteral("%1: missing, so %2 is not a Wine prefix")
                              .arg(systemPath, dir)
                              .toStdString());
    LoadedFile system = wine::detail::loadWineFile(mapFile(systemPath), systemPath, warn);
    auto user =
        loadOptional(prefix, QStringLiteral("user.reg"),
                     QStringLiteral("HKEY_CURRENT_USER and the user in HKEY_USERS are"), warn);
    auto userDefault = loadOptional(prefix, QStringLiteral("userdef.reg"),
                                    QStringLiteral("HKEY_USERS\\.Default is"), warn);

    auto space = std::make_shared<WineNamespace>();
    space->mount(QStringList{QStringLiteral("Machine")}, system.tree);
    QString sid;
    if (user) {
        sid = userSid(user->relativeTo);
        if (!sid.isEmpty()) {
            space->mount(QStringList{QStringLiteral("User"), sid}, user->tree);
        } else {
            space->keep(user->tree);
            warn(QStringLiteral("%1: the header names no user; HKEY_USERS shows only .Default")
                     .arg(user->tree->fileName()));
        }
    }
    if (userDefault)
        space->mount(QStringList{QStringLiteral("User"), QStringLiteral(".Default")},
                     userDefault->tree);

    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) =
        wine::detail::makeKey(space, Place{system.tree.get(), system.tree->root()});
    auto users = std::make_shared<MemoryKey>();
    if (user) {
        auto current = wine::detail::makeKey(space, Place{user->tree.get(), user->tree->root()});
        rootOf(roots, Root::CurrentUser) = current;
        if (!sid.isEmpty())
            users->mount(sid, current);
    }
    if (userDefault)
        users->mount(QStringLiteral(".Default"),
                     wine::detail::makeKey(
                         space, Place{userDefault->tree.get(), userDefault->tree->root()}));
    rootOf(roots, Root::Users) = users;
    rootOf(roots, Root::ClassesRoot) =
        viewOrEmpty(space, QStringLiteral("\\Registry\\Machine\\Software\\Classes"));
    rootOf(roots, Root::CurrentConfig) = viewOrEmpty(
        space, QStringLiteral(
                   "\\Registry\\Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"));
    return roots;
}

} // namespace quernix::wine
