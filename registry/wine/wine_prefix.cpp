/*
 * Opens the files of a Wine prefix and lays their keys out under the Windows root keys. system.reg
 * is required, while the two user files are optional. The trees go into one shared namespace,
 * which owns them for the keys that point into them and through which links between the files are
 * followed. The mounts come before the views of HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG, since
 * these are resolved as paths.
 */
#include "registry/wine/wine_prefix.h"

#include "registry/model/memory_key.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/names/names.h"
#include "registry/names/root_keys.h"
#include "registry/wine/wine_key.h"
#include "registry/wine/wine_scan.h"

namespace quernix::wine {
namespace {

using wine::detail::LoadedFile;
using wine::detail::Place;
using wine::detail::WineNamespace;

const QString SystemFile = QStringLiteral("system.reg");
const QString UserFile = QStringLiteral("user.reg");
const QString UserDefaultFile = QStringLiteral("userdef.reg");

// Reads user.reg or userdef.reg. Only system.reg makes a prefix: a missing or unusable user
// file leaves the roots it fills empty, with a warning naming it and the reason.
std::optional<LoadedFile> loadOptional(const QString& dir, const QString& name,
                                       const QString& roots, const WarningSink& warn) {
    const QString path = pathInFolder(dir, name);
    if (!linkStatus(path).exists()) {
        warn(QStringLiteral("%1: missing; %2 empty").arg(path, roots));
        return std::nullopt;
    }
    // Catches SourceError only; other exceptions still end the opening.
    try {
        return wine::detail::loadWineFile(mapFile(path), path, warn);
    } catch (const SourceError& error) {
        warn(QStringLiteral("%1; %2 left empty").arg(QString::fromLocal8Bit(error.what()), roots));
        return std::nullopt;
    }
}

// The user's SID from user.reg's header, REGISTRY\User\<SID>.
QString userSid(const QStringList& relativeTo) {
    // REGISTRY\User\S-1-5-21-1 gives S-1-5-21-1; a header of another form gives an empty string,
    // which openPrefix takes as no user.
    if (relativeTo.size() == 3 && sameName(relativeTo[0], u"REGISTRY") &&
        sameName(relativeTo[1], u"User"))
        return relativeTo[2];
    return {};
}

// A view of a key below HKEY_LOCAL_MACHINE, through the links on its way.
std::shared_ptr<Key> viewOrEmpty(const std::shared_ptr<WineNamespace>& space,
                                 QStringView belowMachine) {
    if (const Place place =
            space->resolve(QStringLiteral("\\Registry\\Machine\\") + belowMachine.toString()))
        return wine::detail::makeKey(space, place);
    return std::make_shared<MemoryKey>();
}

} // namespace

Roots openPrefix(const QString& dir, const WarningSink& warn) {
    const QString systemPath = pathInFolder(dir, SystemFile);
    if (!linkStatus(systemPath).exists())
        throw SourceError(
            QStringLiteral("%1: missing, so %2 is not a Wine prefix").arg(systemPath, dir));
    // Not caught here, so an unusable system.reg ends the opening before the user files are read.
    LoadedFile system = wine::detail::loadWineFile(mapFile(systemPath), systemPath, warn);
    auto user = loadOptional(
        dir, UserFile, QStringLiteral("HKEY_CURRENT_USER and the user in HKEY_USERS are"), warn);
    auto userDefault =
        loadOptional(dir, UserDefaultFile, QStringLiteral("HKEY_USERS\\.Default is"), warn);

    // The namespace remembers where links lead, also when that is nowhere, so a file must be
    // mounted before a lookup that might reach into it.
    auto space = std::make_shared<WineNamespace>();
    space->mount(QStringList{QStringLiteral("Machine")}, system.tree);
    QString sid;
    if (user) {
        sid = userSid(user->relativeTo);
        if (!sid.isEmpty()) {
            space->mount(QStringList{QStringLiteral("User"), sid}, user->tree);
        } else {
            // Keys hold a plain pointer to their tree and share only the namespace.
            // HKEY_CURRENT_USER still uses this tree, which would be freed on return if the
            // namespace did not keep it.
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
        // The same key object serves HKEY_CURRENT_USER and the SID below HKEY_USERS; without a SID
        // it has the first place only.
        rootOf(roots, Root::CurrentUser) = current;
        if (!sid.isEmpty())
            users->mount(sid, current);
    }
    if (userDefault)
        users->mount(QStringLiteral(".Default"),
                     wine::detail::makeKey(
                         space, Place{userDefault->tree.get(), userDefault->tree->root()}));
    rootOf(roots, Root::Users) = users;
    // Both are paths below Machine that may run through links; one that leads nowhere becomes an
    // empty key.
    rootOf(roots, Root::ClassesRoot) = viewOrEmpty(space, ClassesPath);
    rootOf(roots, Root::CurrentConfig) = viewOrEmpty(space, CurrentConfigPath);
    return roots;
}

QStringList prefixFiles(const QString& dir) {
    return {pathInFolder(dir, SystemFile), pathInFolder(dir, UserFile),
            pathInFolder(dir, UserDefaultFile)};
}

} // namespace quernix::wine
