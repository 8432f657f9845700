/*
 * Writes a small Windows installation as hive files below a folder: the machine's hives, a system
 * profile and the users alice and Bob. The hives refer to each other: ProfileList in the Software
 * hive leads to the profile folders, and Select in SYSTEM picks a control set. Upper and lower
 * case differ between some files and the paths that name them, so a reader has to match them
 * regardless of case.
 */
#include "tests/support/test_installation.h"

#include "tests/support/hivex_hive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <stdexcept>

namespace quernix::testing {
namespace {

QString pathIn(const QString& dir, const QString& relative) {
    return QDir(dir).filePath(relative);
}

// Counts from a fixed moment, so the times do not depend on the clock. The file must be written
// before, as opening it for reading and writing would create an empty one.
void changedAt(const QString& dir, const QString& relative, qint64 seconds) {
    QFile file(pathIn(dir, relative));
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + seconds),
                          QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot set the time of " + relative.toStdString());
}

} // namespace

void writeTestInstallation(const QString& dir) {
    const QString Alice = TestInstallationAlice;
    const QString Bob = TestInstallationBob;
    const QString config = pathIn(dir, u"WINDOWS/system32/CONFIG"_qs);
    const QString list = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"_qs;
    // The paths of type 2 are expandable strings. Bob's, "%SystemDrive%\USERS\BOB", has to be
    // expanded and then matched to the folder Users/Bob.
    writeHivexHive(
        config + u"/Software"_qs, u"\\SystemRoot\\System32\\Config\\SOFTWARE"_qs,
        {{u"Microsoft\\Windows NT\\CurrentVersion"_qs,
          {text(u"ProductName"_qs, u"Windows 10 Pro"_qs), text(u"CurrentBuild"_qs, u"19045"_qs)}},
         {list + u"S-1-5-18"_qs,
          {text(u"ProfileImagePath"_qs, u"%systemroot%\\system32\\config\\systemprofile"_qs, 2)}},
         {list + Alice, {text(u"ProfileImagePath"_qs, u"C:\\Users\\alice"_qs, 2)}},
         {list + Bob, {text(u"ProfileImagePath"_qs, u"%SystemDrive%\\USERS\\BOB"_qs, 2)}},
         {u"Classes\\.txt"_qs,
          {text(u""_qs, u"txtfile"_qs), text(u"Content Type"_qs, u"text/plain"_qs)}},
         {u"Classes\\txtfile"_qs, {text(u""_qs, u"Text Document"_qs)}},
         {u"Classes\\Shared\\MachineSub"_qs, {}},
         {u"Classes\\Shared"_qs, {text(u""_qs, u"machine"_qs), text(u"MachineOnly"_qs, u"m"_qs)}}});
    // Current is 2, so the current control set is ControlSet002, whose Tag is "two". There
    // CurrentConfig 1 corresponds to the hardware profile 0001, which holds LogPixels 96.
    writeHivexHive(config + u"/SYSTEM"_qs, u"\\SystemRoot\\System32\\Config\\SYSTEM"_qs,
                   {{u"Select"_qs, {dword(u"Current"_qs, 2), dword(u"Default"_qs, 2)}},
                    {u"ControlSet001\\Control"_qs, {text(u"Tag"_qs, u"one"_qs)}},
                    {u"ControlSet002\\Control"_qs, {text(u"Tag"_qs, u"two"_qs)}},
                    {u"ControlSet002\\Control\\IDConfigDB"_qs, {dword(u"CurrentConfig"_qs, 1)}},
                    {u"ControlSet002\\Hardware Profiles\\0001\\Software\\Fonts"_qs,
                     {dword(u"LogPixels"_qs, 96)}}});
    writeHivexHive(config + u"/SAM"_qs, u"SAM"_qs, {{u"SAM\\Domains"_qs, {}}});
    writeHivexHive(config + u"/security"_qs, u"SECURITY"_qs, {{u"Policy"_qs, {}}});
    writeHivexHive(config + u"/DEFAULT"_qs, u"DEFAULT"_qs,
                   {{u"Control Panel\\Desktop"_qs, {text(u"Wallpaper"_qs, u"default"_qs)}}});
    // The hive in the folder that the ProfileImagePath of S-1-5-18 names.
    writeHivexHive(pathIn(dir, u"WINDOWS/system32/CONFIG/systemprofile/NTUSER.DAT"_qs),
                   u"ntuser.dat"_qs, {{u"NotShown"_qs, {}}});
    writeHivexHive(pathIn(dir, u"Users/alice/NTUSER.DAT"_qs),
                   u"\\??\\C:\\Users\\alice\\ntuser.dat"_qs,
                   {{u"Environment"_qs, {text(u"TEMP"_qs, u"alice"_qs)}},
                    {u"Software\\Classes"_qs, {}},
                    {u"Software\\Alice"_qs, {}}});
    // Overlaps the machine's Classes: .txt and Shared are in both with different default values,
    // "alicetxt" against "txtfile" and "user" against "machine". MachineOnly, MachineSub and
    // UserOnly are each on one side only, so a merged view shows where its parts came from.
    writeHivexHive(pathIn(dir, u"Users/alice/AppData/Local/Microsoft/Windows/UsrClass.dat"_qs),
                   u"\\Microsoft\\Windows\\UsrClass.dat"_qs,
                   {{u".txt"_qs, {text(u""_qs, u"alicetxt"_qs)}},
                    {u"Shared"_qs, {text(u""_qs, u"user"_qs)}},
                    {u"UserOnly"_qs, {}}});
    writeHivexHive(pathIn(dir, u"Users/Bob/ntuser.dat"_qs), u"\\??\\C:\\Users\\Bob\\ntuser.dat"_qs,
                   {{u"Environment"_qs, {text(u"TEMP"_qs, u"bob"_qs)}}});
    // Set after the last write, which would otherwise renew the times; alice's hive ends up 100
    // seconds newer than Bob's.
    changedAt(dir, u"Users/Bob/ntuser.dat"_qs, 100);
    changedAt(dir, u"Users/alice/NTUSER.DAT"_qs, 200);
}

} // namespace quernix::testing
