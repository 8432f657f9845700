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

// The installation being opened: where its files are, and where its warnings go.
struct Installation {
    const FileTree& files;
    QString dir;
    // Only a folder of this system has links that may lead out of it.
    std::optional<InstallationBounds> bounds;
    hive::Logs logs;
    WarningSink warn;

    // True, with a warning, when `path` leads out of the installation; `refused` says what is
    // left out then.
    bool leadsOutside(const QString& path, const QString& refused) const {
        const auto target = bounds ? bounds->outsideTarget(path) : std::nullopt;
        if (target)
            warn(QStringLiteral("%1: leads to %2, outside the installation %3; %4")
                     .arg(path, *target, dir, refused));
        return target.has_value();
    }

    std::optional<QString> find(const QString& base, QStringView relative,
                                NameBytes bytes = NameBytes::Utf8) const {
        return findPathIgnoringCase(files, base, relative, bytes);
    }
};

QString configFolder(const Installation& installation) {
    return installation.find(installation.dir, u"Windows/System32/config")
        .value_or(installation.dir + QStringLiteral("/Windows/System32/config"));
}

// A profile's classes hive, where Windows since Vista keeps it, else where XP did.
std::optional<QString> classesHive(const Installation& installation, const QString& profileFolder) {
    if (auto path =
            installation.find(profileFolder, u"AppData/Local/Microsoft/Windows/UsrClass.dat"))
        return path;
    return installation.find(profileFolder,
                             u"Local Settings/Application Data/Microsoft/Windows/UsrClass.dat");
}

// Whether the logs beside a hive are applied: a log that leads out of the installation would
// replay whatever file it leads to, so with one the hive is shown as on disk.
hive::Logs logsFor(const Installation& installation, const QString& hivePath,
                   const QString& place) {
    if (installation.logs == hive::Logs::Ignore)
        return hive::Logs::Ignore;
    const QString refused = place + QStringLiteral(" is shown without its transaction logs");
    for (const QString& log : hive::findTransactionLogs(installation.files, hivePath))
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
        return hive::openFile(installation.files, *path, warn, logsFor(installation, *path, place))
            .root;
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
        if (const auto folder = installation.find(installation.dir, windowsPath, bytes))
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

std::vector<Profile> userFolders(const Installation& installation) {
    std::vector<Profile> profiles;
    const auto users = installation.find(installation.dir, u"Users");
    if (!users)
        return profiles;
    static const QStringList notUsers = {QStringLiteral("Default"), QStringLiteral("Default User"),
                                         QStringLiteral("Public"), QStringLiteral("All Users")};
    for (const QString& name : installation.files.entries(*users)) {
        const QString folder = *users + u'/' + name;
        const bool notUser =
            std::any_of(notUsers.begin(), notUsers.end(),
                        [&](const QString& other) { return sameName(name, other); });
        if (!notUser && installation.files.kind(folder) == FileTree::Kind::Folder)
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
    return sameName(profile.name, user) || sameName(QFileInfo(profile.folder).fileName(), user) ||
           sameName(profile.sid, user);
}

const Profile* profileNamed(const std::vector<Profile>& profiles, const QString& user) {
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const Profile& p) { return isNamed(p, user); });
    return it == profiles.end() ? nullptr : &*it;
}

SourceError noProfileNamed(const QString& dir, const std::vector<Profile>& profiles,
                           const QString& user) {
    QStringList names;
    for (const Profile& p : profiles)
        names << p.name;
    return SourceError(
        QStringLiteral("%1: no user profile named %2 (its profiles: %3)")
            .arg(dir, user, names.isEmpty() ? QStringLiteral("none") : names.join(u", ")));
}

const Profile* chooseUser(const QString& dir, const std::vector<Profile>& profiles,
                          const QString& user, const WarningSink& warn) {
    if (!user.isEmpty()) {
        const Profile* const it = profileNamed(profiles, user);
        if (!it)
            throw noProfileNamed(dir, profiles, user);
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

// The machine hives of Windows/System32/config below HKEY_LOCAL_MACHINE, claimed in `layer`;
// gives the SOFTWARE hive's root, which lists the profiles.
std::shared_ptr<Key> openMachineHives(const Installation& installation, const QString& config,
                                      MemoryKey& machine, Layer& layer) {
    std::shared_ptr<Key> software;
    for (const MachineHive& hive : MachineHives) {
        if (hive.file == MachineHiveFile::OnBootVolume)
            continue;
        const QString name = hive.name.toString();
        const QString place = placeText({Root::LocalMachine, name});
        const auto path = installation.find(config, name);
        if (!path && hive.file == MachineHiveFile::OptionalInConfig)
            continue;
        std::shared_ptr<Key> root = openHive(installation, path, config + u'/' + name, place);
        if (root && hive.name == SystemHive)
            root = withCurrentControlSet(std::move(root), *path, installation.warn);
        if (hive.name == SoftwareHive)
            software = root;
        machine.mount(name, root ? root : std::make_shared<MemoryKey>());
        layer.claims << place;
    }
    return software;
}

// The profiles with a user hive, each place in HKEY_USERS once: from the ProfileList, else from
// the folders under Users/.
std::vector<Profile> findProfiles(const Installation& installation,
                                  const std::shared_ptr<Key>& software) {
    std::vector<Profile> profiles = listedProfiles(installation, software);
    if (profiles.empty())
        profiles = userFolders(installation);
    std::erase_if(profiles, [&](Profile& profile) {
        const QString refused = QStringLiteral("the profile of %1 is left out").arg(profile.sid);
        if (installation.leadsOutside(profile.folder, refused))
            return true;
        const auto ntuser = installation.find(profile.folder, u"NTUSER.DAT");
        if (!ntuser || installation.leadsOutside(*ntuser, refused))
            return true;
        profile.ntuser = *ntuser;
        profile.changed = installation.files.modified(*ntuser);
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
        installation.warn(QStringLiteral("%1: a second profile for HKEY_USERS\\%2 (%3) is left out")
                              .arg(installation.dir, profile.sid, profile.folder));
        return true;
    });
    return profiles;
}

// Refuses a `user` no profile has before any other hive is opened or any log read: the profiles
// are looked for in SOFTWARE's ProfileList as on disk, and only when the name is not there and
// SOFTWARE's logs would change that list, in SOFTWARE replayed. Tells nothing: the opening that
// follows tells what it meets.
void refuseUnknownUser(const Installation& installation, const QString& config,
                       const QString& user) {
    Installation quiet = installation;
    quiet.warn = {};
    const auto softwarePath = installation.find(config, SoftwareHive);
    bool dirty = false;
    const auto profilesFrom = [&](hive::Logs logs) {
        std::shared_ptr<Key> software;
        if (softwarePath && !quiet.leadsOutside(*softwarePath, {})) {
            try {
                const hive::OpenedHive opened =
                    hive::openFile(quiet.files, *softwarePath, {}, logs);
                software = opened.root;
                dirty = opened.dirty;
            } catch (const SourceError&) {
                // A base block that only the logs mend: they may hold the list.
                dirty = true;
            }
        }
        return findProfiles(quiet, software);
    };
    std::vector<Profile> profiles = profilesFrom(hive::Logs::Ignore);
    if (profileNamed(profiles, user))
        return;
    if (dirty && logsFor(quiet, *softwarePath, {}) == hive::Logs::Apply) {
        profiles = profilesFrom(hive::Logs::Apply);
        if (profileNamed(profiles, user))
            return;
    }
    throw noProfileNamed(installation.dir, profiles, user);
}

// The profile's NTUSER.DAT, with its UsrClass.dat mounted at Software\Classes and as
// HKEY_USERS\<SID>_Classes in `users`; an empty key when the hive cannot be opened.
std::shared_ptr<Key> openProfileHives(const Installation& installation, const Profile& profile,
                                      MemoryKey& users, Layer& layer) {
    const QString place = placeText({Root::Users, profile.sid});
    std::shared_ptr<Key> root = openHive(installation, profile.ntuser, profile.ntuser, place);
    if (!root)
        root = std::make_shared<MemoryKey>();
    if (const auto classesPath = classesHive(installation, profile.folder)) {
        const QString classesPlace = place + QStringLiteral("_Classes");
        if (auto classes = openHive(installation, classesPath, *classesPath, classesPlace)) {
            root = mountAt(std::move(root), ClassesPath, classes);
            users.mount(profile.sid + QStringLiteral("_Classes"), std::move(classes));
            layer.claims << classesPlace;
        }
    }
    layer.claims << place;
    return root;
}

Layer openInstallation(const Installation& installation, const QString& user) {
    const QString& dir = installation.dir;
    Layer layer;
    layer.source = dir;
    const QString config = configFolder(installation);
    if (!user.isEmpty())
        refuseUnknownUser(installation, config, user);

    auto machine = std::make_shared<MemoryKey>();
    const std::shared_ptr<Key> software = openMachineHives(installation, config, *machine, layer);

    auto users = std::make_shared<MemoryKey>();
    const QString defaultUserPlace = placeText({Root::Users, DefaultUserKey.toString()});
    const std::shared_ptr<Key> defaultUser =
        openHive(installation, installation.find(config, DefaultHive),
                 config + u'/' + DefaultHive.toString(), defaultUserPlace);
    users->mount(DefaultUserKey.toString(),
                 defaultUser ? defaultUser : std::make_shared<MemoryKey>());
    layer.claims << defaultUserPlace;

    const std::vector<Profile> profiles = findProfiles(installation, software);
    const Profile* current = chooseUser(dir, profiles, user, installation.warn);
    for (const Profile& profile : profiles) {
        std::shared_ptr<Key> root = openProfileHives(installation, profile, *users, layer);
        users->mount(profile.sid, root);
        if (&profile == current) {
            rootOf(layer.roots, Root::CurrentUser) = root;
            layer.claims << placeText({Root::CurrentUser, {}});
        }
    }
    // Windows shows the system account, S-1-5-18, as the same hive as .DEFAULT.
    if (defaultUser)
        users->mount(SystemAccountSid.toString(), defaultUser);

    rootOf(layer.roots, Root::LocalMachine) = machine;
    rootOf(layer.roots, Root::Users) = users;
    return layer;
}

} // namespace

Layer openWindowsInstallation(const QString& dir, const QString& user, hive::Logs logs,
                              const WarningSink& warn) {
    return openInstallation(Installation{systemFiles(), dir, InstallationBounds(dir), logs, warn},
                            user);
}

Layer openWindowsInstallation(const FileTree& files, const QString& dir, const QString& user,
                              hive::Logs logs, const WarningSink& warn) {
    return openInstallation(Installation{files, dir, std::nullopt, logs, warn}, user);
}

QStringList windowsInstallationFiles(const QString& dir) {
    QStringList hives;
    const Installation installation{systemFiles(), dir, InstallationBounds(dir), hive::Logs::Ignore,
                                    [](const QString&) {}};
    const QString config = configFolder(installation);
    QStringList names{DefaultHive.toString()};
    for (const MachineHive& hive : MachineHives)
        if (hive.file != MachineHiveFile::OnBootVolume)
            names << hive.name.toString();
    for (const QString& name : names)
        if (const auto path = findPathIgnoringCase(config, name))
            hives << *path;
    std::vector<Profile> profiles = userFolders(installation);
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
        for (const auto& path : {findPathIgnoringCase(profile.folder, u"NTUSER.DAT"),
                                 classesHive(installation, profile.folder)})
            if (path)
                hives << *path;
    QStringList files;
    for (const QString& path : hives)
        files << path << hive::findTransactionLogs(systemFiles(), path);
    return files;
}

} // namespace quernix
