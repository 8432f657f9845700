#include "registry/sources/windows_installation.h"

#include "registry/hive/hive_file.h"
#include "registry/hive/log_files.h"
#include "registry/model/key_lookup.h"
#include "registry/model/memory_key.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/names/names.h"
#include "registry/sources/case_path.h"
#include "registry/sources/hive_place.h"
#include "registry/sources/installation_bounds.h"
#include "registry/sources/overlay_key.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace quernix {
namespace {

struct Profile {
    QString sid;
    QString folder;
    // The folder's name as the user reads it: how the profile is told and picked.
    QString name;
    QString ntuser;
    QDateTime changed;
};

// The default user's hive, beside the machine hives.
constexpr QStringView DefaultHive = u"DEFAULT";

QString configFolder(const QString& dir) {
    return findPathIgnoringCase(dir, u"Windows/System32/config")
        .value_or(dir + QStringLiteral("/Windows/System32/config"));
}

// A profile's classes hive, where Windows since Vista keeps it, else where XP did.
std::optional<QString> classesHive(const QString& profileFolder) {
    if (auto path =
            findPathIgnoringCase(profileFolder, u"AppData/Local/Microsoft/Windows/UsrClass.dat"))
        return path;
    return findPathIgnoringCase(profileFolder,
                                u"Local Settings/Application Data/Microsoft/Windows/UsrClass.dat");
}

// The installation being opened: its folder, and where its warnings go.
struct Installation {
    QString dir;
    InstallationBounds bounds;
    hive::Logs logs;
    WarningSink warn;

    // True, with a warning, when `path` leads out of the installation; `refused` says what is
    // left out then.
    bool leadsOutside(const QString& path, const QString& refused) const {
        const auto target = bounds.outsideTarget(path);
        if (target)
            warn(QStringLiteral("%1: leads to %2, outside the installation %3; %4")
                     .arg(path, *target, dir, refused));
        return target.has_value();
    }
};

// Whether the logs beside a hive are applied: a log that leads out of the installation would
// replay whatever file it leads to, so with one the hive is shown as on disk.
hive::Logs logsFor(const Installation& installation, const QString& hivePath,
                   const QString& place) {
    if (installation.logs == hive::Logs::Ignore)
        return hive::Logs::Ignore;
    const QString refused = place + QStringLiteral(" is shown without its transaction logs");
    for (const QString& log : hive::findTransactionLogs(hivePath))
        if (installation.leadsOutside(log, refused))
            return hive::Logs::Ignore;
    return hive::Logs::Apply;
}

// Opens a hive, or warns and gives nullptr when it is missing, cannot be opened or lies outside
// the installation.
std::shared_ptr<Key> openHive(const Installation& installation, const std::optional<QString>& path,
                              const QString& missingPath, const QString& place) {
    const WarningSink& warn = installation.warn;
    if (!path) {
        warn(QStringLiteral("%1: no such hive; %2 left empty").arg(missingPath, place));
        return nullptr;
    }
    if (installation.leadsOutside(*path, place + QStringLiteral(" left empty")))
        return nullptr;
    try {
        return hive::openFile(*path, warn, logsFor(installation, *path, place)).root;
    } catch (const SourceError& error) {
        warn(QStringLiteral("%1; %2 left empty").arg(QString::fromStdString(error.what()), place));
        return nullptr;
    }
}

// The profile of `sid` whose folder Windows wrote as `windowsPath` (C:\Users\alice,
// %SystemDrive%\Users\alice), below the installation's folder under its name in UTF-8, else in
// Latin-1 as a volume copied through a Latin-1 system holds it; nullopt, with a warning, when the
// path leads elsewhere or no such folder is there.
std::optional<Profile> listedProfile(const Installation& installation, const QString& sid,
                                     QString windowsPath) {
    const QString written = windowsPath;
    const auto leftOut = [&](const QString& why) -> std::optional<Profile> {
        installation.warn(QStringLiteral("%1: the profile of %2 lies at %3, which is %4; left out")
                              .arg(installation.dir, sid, written, why));
        return std::nullopt;
    };
    windowsPath.replace(QStringLiteral("%SystemDrive%"), QString(), Qt::CaseInsensitive);
    windowsPath.replace(QStringLiteral("%SystemRoot%"), QStringLiteral("\\Windows"),
                        Qt::CaseInsensitive);
    if (windowsPath.size() >= 2 && windowsPath[1] == u':')
        windowsPath.remove(0, 2);
    windowsPath.replace(u'\\', u'/');
    if (windowsPath.contains(u'%') || windowsPath.split(u'/').contains(QStringLiteral("..")))
        return leftOut(QStringLiteral("not a folder inside the installation"));
    for (const NameBytes bytes : {NameBytes::Utf8, NameBytes::Latin1})
        if (const auto folder = findPathIgnoringCase(installation.dir, windowsPath, bytes))
            return Profile{
                sid, *folder, readableName(QFileInfo(*folder).fileName(), bytes), {}, {}};
    return leftOut(QStringLiteral("not in the installation"));
}

std::vector<Profile> listedProfiles(const Installation& installation,
                                    const std::shared_ptr<Key>& software) {
    std::vector<Profile> profiles;
    const auto list = findKeyPath(software, u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
    if (!list)
        return profiles;
    for (std::size_t i = 0; i < list->subkeyCount(); ++i) {
        const QString sid = list->subkeyName(i);
        // The system account's hive is DEFAULT, whatever its profile folder holds.
        if (sid == SystemAccountSid)
            continue;
        const QString path = stringValue(*list->subkey(i), u"ProfileImagePath");
        if (auto profile = path.isEmpty() ? std::nullopt : listedProfile(installation, sid, path))
            profiles.push_back(*std::move(profile));
    }
    return profiles;
}

std::vector<Profile> userFolders(const QString& dir) {
    std::vector<Profile> profiles;
    const auto users = findPathIgnoringCase(dir, u"Users");
    if (!users)
        return profiles;
    static const QStringList notUsers = {QStringLiteral("Default"), QStringLiteral("Default User"),
                                         QStringLiteral("Public"), QStringLiteral("All Users")};
    for (const QString& name : folderEntries(*users)) {
        const QString folder = *users + u'/' + name;
        if (!notUsers.contains(name, Qt::CaseInsensitive) && statPath(folder).isFolder())
            profiles.push_back(Profile{shownPath(name), folder, name, {}, {}});
    }
    return profiles;
}

// Service accounts' profiles change all the time; they are HKEY_CURRENT_USER only when asked for.
bool isServiceAccount(const Profile& profile) {
    return profile.sid == SystemAccountSid || profile.sid.compare(u"S-1-5-19") == 0 ||
           profile.sid.compare(u"S-1-5-20") == 0;
}

// `user` names the profile: its name, its folder's name as the bytes on disk decode (a name given
// under the volume's own locale) or its SID.
bool isNamed(const Profile& profile, const QString& user) {
    return profile.name.compare(user, Qt::CaseInsensitive) == 0 ||
           QFileInfo(profile.folder).fileName().compare(user, Qt::CaseInsensitive) == 0 ||
           profile.sid.compare(user, Qt::CaseInsensitive) == 0;
}

const Profile* chooseUser(const QString& dir, const std::vector<Profile>& profiles,
                          const QString& user, const WarningSink& warn) {
    if (!user.isEmpty()) {
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& p) { return isNamed(p, user); });
        if (it == profiles.end()) {
            QStringList names;
            for (const Profile& p : profiles)
                names << p.name;
            throw SourceError(
                QStringLiteral("%1: no user profile named %2 (its profiles: %3)")
                    .arg(dir, user, names.isEmpty() ? QStringLiteral("none") : names.join(u", ")));
        }
        warn.note(QStringLiteral("%1: HKEY_CURRENT_USER is %2 (%3), as asked")
                      .arg(dir, it->name, it->sid));
        return &*it;
    }
    const Profile* chosen = nullptr;
    for (const Profile& p : profiles)
        if (!isServiceAccount(p) && (!chosen || p.changed > chosen->changed))
            chosen = &p;
    if (!chosen) {
        warn(QStringLiteral("%1: no user profile; HKEY_CURRENT_USER left empty").arg(dir));
        return nullptr;
    }
    warn.note(QStringLiteral("%1: HKEY_CURRENT_USER is %2 (%3), the profile changed last; "
                             "--user NAME picks another")
                  .arg(dir, chosen->name, chosen->sid));
    return chosen;
}

QDateTime modified(const QString& path) {
    const struct stat info = statPath(path).info;
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 +
                                          info.st_mtim.tv_nsec / 1000000);
}

} // namespace

Layer openWindowsInstallation(const QString& dir, const QString& user, hive::Logs logs,
                              const WarningSink& warn) {
    const Installation installation{dir, InstallationBounds(dir), logs, warn};
    Layer layer;
    layer.source = dir;
    const QString config = configFolder(dir);

    auto machine = std::make_shared<MemoryKey>();
    std::shared_ptr<Key> software;
    for (const MachineHive& hive : MachineHives) {
        if (hive.file == MachineHiveFile::OnBootVolume)
            continue;
        const QString name = hive.name.toString();
        const QString place = placeText({Root::LocalMachine, name});
        const auto path = findPathIgnoringCase(config, name);
        if (!path && hive.file == MachineHiveFile::OptionalInConfig)
            continue;
        std::shared_ptr<Key> root = openHive(installation, path, config + u'/' + name, place);
        if (root && hive.name == SystemHive)
            root = withCurrentControlSet(std::move(root), *path, warn);
        if (hive.name == SoftwareHive)
            software = root;
        machine->mount(name, root ? root : std::make_shared<MemoryKey>());
        layer.claims << place;
    }

    auto users = std::make_shared<MemoryKey>();
    const QString defaultUserPlace = placeText({Root::Users, DefaultUserKey.toString()});
    const std::shared_ptr<Key> defaultUser =
        openHive(installation, findPathIgnoringCase(config, DefaultHive),
                 config + u'/' + DefaultHive.toString(), defaultUserPlace);
    users->mount(DefaultUserKey.toString(),
                 defaultUser ? defaultUser : std::make_shared<MemoryKey>());
    layer.claims << defaultUserPlace;

    std::vector<Profile> profiles = listedProfiles(installation, software);
    if (profiles.empty())
        profiles = userFolders(dir);
    std::erase_if(profiles, [&](Profile& profile) {
        const QString refused = QStringLiteral("the profile of %1 is left out").arg(profile.sid);
        if (installation.leadsOutside(profile.folder, refused))
            return true;
        const auto ntuser = findPathIgnoringCase(profile.folder, u"NTUSER.DAT");
        if (!ntuser || installation.leadsOutside(*ntuser, refused))
            return true;
        profile.ntuser = *ntuser;
        profile.changed = modified(*ntuser);
        return false;
    });

    // A damaged ProfileList, or user folders that differ only in letter case, can give one place
    // in HKEY_USERS twice; the first profile keeps it.
    QSet<QString> places{foldedName(DefaultUserKey)};
    std::erase_if(profiles, [&](const Profile& profile) {
        const QString place = foldedName(profile.sid);
        if (!places.contains(place)) {
            places.insert(place);
            return false;
        }
        warn(QStringLiteral("%1: a second profile for HKEY_USERS\\%2 (%3) is left out")
                 .arg(dir, profile.sid, profile.folder));
        return true;
    });

    const Profile* current = chooseUser(dir, profiles, user, warn);
    for (const Profile& profile : profiles) {
        const QString place = placeText({Root::Users, profile.sid});
        std::shared_ptr<Key> root = openHive(installation, profile.ntuser, profile.ntuser, place);
        if (!root)
            root = std::make_shared<MemoryKey>();
        if (const auto classesPath = classesHive(profile.folder)) {
            const QString classesPlace = place + QStringLiteral("_Classes");
            if (auto classes = openHive(installation, classesPath, *classesPath, classesPlace)) {
                root = mountAt(std::move(root), ClassesPath, classes);
                users->mount(profile.sid + QStringLiteral("_Classes"), std::move(classes));
                layer.claims << classesPlace;
            }
        }
        users->mount(profile.sid, root);
        layer.claims << place;
        if (&profile == current) {
            rootOf(layer.roots, Root::CurrentUser) = root;
            layer.claims << placeText({Root::CurrentUser, {}});
        }
    }
    if (defaultUser)
        users->mount(SystemAccountSid.toString(), defaultUser);

    rootOf(layer.roots, Root::LocalMachine) = machine;
    rootOf(layer.roots, Root::Users) = users;
    return layer;
}

QStringList windowsInstallationFiles(const QString& dir) {
    QStringList hives;
    const QString config = configFolder(dir);
    QStringList names{DefaultHive.toString()};
    for (const MachineHive& hive : MachineHives)
        if (hive.file != MachineHiveFile::OnBootVolume)
            names << hive.name.toString();
    for (const QString& name : names)
        if (const auto path = findPathIgnoringCase(config, name))
            hives << *path;
    const Installation installation{dir, InstallationBounds(dir), hive::Logs::Ignore,
                                    [](const QString&) {}};
    std::vector<Profile> profiles = userFolders(dir);
    if (const auto software = findPathIgnoringCase(config, SoftwareHive)) {
        try {
            const auto listed = listedProfiles(
                installation,
                hive::openFile(*software, installation.warn, hive::Logs::Ignore).root);
            profiles.insert(profiles.end(), listed.begin(), listed.end());
        } catch (const SourceError&) {
            // No profile list: the user folders are all there is.
        }
    }
    for (const Profile& profile : profiles)
        for (const auto& path :
             {findPathIgnoringCase(profile.folder, u"NTUSER.DAT"), classesHive(profile.folder)})
            if (path)
                hives << *path;
    QStringList files;
    for (const QString& path : hives)
        files << path << hive::findTransactionLogs(path);
    return files;
}

} // namespace quernix
