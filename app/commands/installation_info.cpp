/*
 * Opens a Windows installation as one layer of registry roots and reads the machine's facts out of
 * it by key path. The records come in a fixed order: the installation, then each hive in the order
 * of the layer's claims, then the user profiles. A key or value that is absent only leaves its
 * fact out, so a damaged or partial installation is still described. The lists of hives and notes
 * are added to the first record at the very end, when both are complete.
 */
#include "app/commands/installation_info.h"

#include "registry/model/key_lookup.h"
#include "registry/names/root_keys.h"
#include "registry/sources/hive_place.h"
#include "registry/sources/windows_installation.h"

#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace quernix::info {
namespace {

// The key at a place the registry names ("HKEY_USERS\S-1-5-18"), or nullptr.
std::shared_ptr<Key> keyAt(Roots& roots, const QString& place) {
    // Splits at the first backslash only: the part before it names the root, the rest is looked up
    // below it. With no backslash the root itself is the answer, and a root without a key gives
    // nullptr before any lookup.
    const qsizetype slash = place.indexOf(u'\\');
    const auto root = rootNamed(slash < 0 ? QStringView(place) : QStringView(place).left(slash));
    if (!root)
        return nullptr;
    const std::shared_ptr<Key> key = rootOf(roots, *root);
    return slash < 0 || !key ? key : findKeyPath(key, place.mid(slash + 1));
}

// Lets callers pass on a value without testing it: an empty one adds no fact.
void addText(Record& record, std::string name, const QString& value) {
    if (!value.isEmpty())
        record.text(std::move(name), value);
}

// "UTC+01:00" for Windows' bias, the minutes UTC is ahead of local time (-60).
QString utcOffset(std::uint32_t bias) {
    // The DWORD holds a signed number: 0xFFFFFFC4 is -60, negated to 60, so "UTC+01:00"; 300 gives
    // "UTC-05:00". Widening to 64 bits before negating keeps even the lowest 32-bit value from
    // overflowing. The sign is split off so that hours and minutes are both divided from a
    // positive number.
    const std::int64_t minutes = -std::int64_t(std::int32_t(bias));
    const std::int64_t magnitude = minutes < 0 ? -minutes : minutes;
    return QStringLiteral("UTC%1%2:%3")
        .arg(QChar(minutes < 0 ? u'-' : u'+'))
        .arg(magnitude / 60, 2, 10, QChar(u'0'))
        .arg(magnitude % 60, 2, 10, QChar(u'0'));
}

// SOFTWARE\Microsoft\Windows NT\CurrentVersion: what Windows is installed.
void addProduct(Record& record, Roots& roots) {
    const auto current =
        keyAt(roots, QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\"
                                    "CurrentVersion"));
    if (!current)
        return;
    addText(record, "product_name", stringValue(*current, u"ProductName"));
    addText(record, "edition", stringValue(*current, u"EditionID"));
    // DisplayVersion goes first because later Windows releases leave ReleaseId standing at 2009.
    QString release = stringValue(*current, u"DisplayVersion");
    if (release.isEmpty())
        release = stringValue(*current, u"ReleaseId");
    addText(record, "release", release);
    addText(record, "service_pack", stringValue(*current, u"CSDVersion"));
    // The two numbers are used only as a pair. They go before CurrentVersion, which Windows 10 and
    // later keep at 6.3 for compatibility.
    const auto major = dwordValue(*current, u"CurrentMajorVersionNumber");
    const auto minor = dwordValue(*current, u"CurrentMinorVersionNumber");
    addText(record, "version",
            major && minor ? QStringLiteral("%1.%2").arg(*major).arg(*minor)
                           : stringValue(*current, u"CurrentVersion"));
    QString build = stringValue(*current, u"CurrentBuildNumber");
    if (build.isEmpty())
        build = stringValue(*current, u"CurrentBuild");
    // Build 19045 with a UBR of 3803 becomes "19045.3803". Without a build the revision means
    // nothing alone and is left out.
    if (const auto revision = dwordValue(*current, u"UBR"); revision && !build.isEmpty())
        build += QStringLiteral(".%1").arg(*revision);
    addText(record, "build", build);
}

// SYSTEM: the current control set and what it records of the machine.
void addMachine(Record& record, Roots& roots) {
    // CurrentControlSet is a link that Windows makes while running, so a stored hive is read
    // through the number in Select instead. Without that number nothing of the machine can be
    // placed.
    const auto select = keyAt(roots, QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\Select"));
    const auto current = select ? dwordValue(*select, u"Current") : std::nullopt;
    if (!current)
        return;
    // Padded to three digits, as the keys are named: 1 gives ControlSet001.
    const QString set = QStringLiteral("ControlSet%1").arg(*current, 3, 10, QChar(u'0'));
    record.text("current_control_set", set);
    const QString control = QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\%1\\Control\\").arg(set);
    if (const auto name = keyAt(roots, control + QStringLiteral("ComputerName\\ComputerName")))
        addText(record, "computer_name", stringValue(*name, u"ComputerName"));
    if (const auto windows = keyAt(roots, control + QStringLiteral("Windows"))) {
        if (const auto index = windows->findValue(u"ShutdownTime")) {
            const QByteArray data = windows->value(*index).data;
            if (data.size() == 8) {
                std::uint64_t filetime = 0;
                // The FILETIME is stored lowest byte first, so the loop starts from the last byte:
                // 01 02 followed by six zeros gives 0x0201. The unsigned cast keeps bytes from
                // 0x80 up from being sign-extended over the rest.
                for (int i = 7; i >= 0; --i)
                    filetime = filetime << 8 | static_cast<unsigned char>(data[i]);
                record.time("last_shutdown", filetime);
            }
        }
    }
    if (const auto zone = keyAt(roots, control + QStringLiteral("TimeZoneInformation"))) {
        QString name = stringValue(*zone, u"TimeZoneKeyName");
        if (name.isEmpty())
            name = stringValue(*zone, u"StandardName");
        addText(record, "time_zone", name);
        if (const auto bias = dwordValue(*zone, u"Bias"))
            record.text("utc_offset", utcOffset(*bias));
        // Bias leaves out daylight saving and ActiveTimeBias includes it: -60 and -120 give
        // UTC+01:00 and UTC+02:00.
        if (const auto bias = dwordValue(*zone, u"ActiveTimeBias"))
            record.text("active_utc_offset", utcOffset(*bias));
    }
}

// A profile is a hive directly named under HKEY_USERS, except the default user's and the
// "_Classes" hives, which belong to a profile already listed by its SID.
bool isProfilePlace(const QString& place) {
    const QString users = QString::fromLatin1(rootName(Root::Users)) + u'\\';
    if (!place.startsWith(users))
        return false;
    const QString name = place.mid(users.size());
    return name != DefaultUserKey && !name.endsWith(QStringLiteral("_Classes"));
}

} // namespace

SourceInfo describeWindowsInstallation(const QString& dir, const QString& user, hive::Logs logs) {
    QStringList notes;
    // The sink writes into the local list by reference, so notes has to outlive its use.
    const WarningSink note = [&](const QString& warning) { notes << warning; };
    Layer layer = openWindowsInstallation(dir, user, logs, note);
    SourceInfo info{dir, {Record{"windows_installation", {}, {}}}, {}};
    addProduct(info.records.front(), layer.roots);
    addMachine(info.records.front(), layer.roots);

    const std::shared_ptr<Key> currentUser = rootOf(layer.roots, Root::CurrentUser);
    const QString currentPlace = QString::fromLatin1(rootName(Root::CurrentUser));
    QStringList hives;
    std::vector<Record> profiles;
    for (const QString& place : layer.claims) {
        // This place gets no hive record of its own; the profile it shows is marked with shown_as
        // below.
        if (place == currentPlace)
            continue;
        const std::shared_ptr<Key> key = keyAt(layer.roots, place);
        const QString file = key ? key->storedIn() : QString();
        Record record{"hive", place, {}};
        record.text("place", place);
        // A claimed place without a file still gets its record and its entry in the list of hives,
        // so the gap can be seen.
        if (file.isEmpty())
            record.text("state", QStringLiteral("missing or unusable (see the notes)"));
        else
            record.text("file", file);
        hives << place;
        info.records.push_back(std::move(record));
        if (!isProfilePlace(place))
            continue;
        Record profile{"profile", place.mid(place.indexOf(u'\\') + 1), {}};
        profile.text("sid", profile.subject);
        if (!file.isEmpty()) {
            // The user name is the name of the folder that holds the hive: Users/ann/NTUSER.DAT
            // gives "ann".
            const QFileInfo hive(file);
            profile.text("folder", hive.path()).text("user", QFileInfo(hive.path()).fileName());
        }
        // Matches by the same key object or by the same file. The test for an empty file keeps two
        // keys that have none from passing as one.
        if (currentUser &&
            (currentUser == key || (!file.isEmpty() && currentUser->storedIn() == file)))
            profile.text("shown_as", currentPlace);
        profiles.push_back(std::move(profile));
    }
    std::move(profiles.begin(), profiles.end(), std::back_inserter(info.records));
    // front() is taken afresh, as the records added above may have moved the first one.
    info.records.front().list("hives", hives);
    if (!notes.isEmpty())
        info.records.front().list("notes", notes);
    return info;
}

} // namespace quernix::info
