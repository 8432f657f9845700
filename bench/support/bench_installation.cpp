/*
 * Generates the hives of a made-up Windows installation for timing how fast such a folder opens.
 * Lists of keys are built in memory and handed to hivex one hive at a time; the key count given
 * scales SOFTWARE and the users' NTUSER.DAT, while the other hives stay tiny. The parts refer to
 * each other: the profile list in SOFTWARE names the folders in which the user hives are then
 * written, and a class there appears again in each user's own classes.
 */
#include "bench_installation.h"

#include "tests/support/hivex_hive.h"

namespace quernix::bench {

using namespace quernix::testing;

// A large SOFTWARE hive (classes, a profile list, bulk vendor keys), the other machine hives and
// two users, in a folder laid out as a Windows installation.
void writeBenchInstallation(const QString& dir, int bulkKeys) {
    const QString config = dir + u"/Windows/System32/config"_qs;
    std::vector<HiveKey> software;
    const QString list = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"_qs;
    // Each profile path must match a home folder written below: C:\Users\alice stands for
    // Users/alice under `dir`. Type 2 is an expandable string.
    for (const char16_t* user : {u"alice", u"bob"})
        software.push_back(
            {list + u"S-1-5-21-1-2-3-"_qs + QString::fromUtf16(user),
             {text(u"ProfileImagePath"_qs, u"C:\\Users\\"_qs + QString::fromUtf16(user), 2)}});
    const QByteArray blob(1024, 'x');
    for (int i = 0; i < bulkKeys; ++i) {
        // Key 12345 becomes Bulk\Vendor1\Product23\Key12345.
        const QString key =
            u"Bulk\\Vendor%1\\Product%2\\Key%3"_qs.arg(i / 10000).arg(i / 100 % 100).arg(i);
        software.push_back(
            {key,
             {text(u""_qs, u"Default value of key %1"_qs.arg(i)),
              text(u"DisplayName"_qs, u"Product %1 by a vendor"_qs.arg(i)),
              dword(u"InstallDate"_qs, std::uint32_t(i)), HiveValue{u"Settings"_qs, 3, blob}}});
        // Gives .ext0, .ext10, .ext20 and so on.
        if (i % 10 == 0)
            software.push_back(
                {u"Classes\\.ext%1"_qs.arg(i), {text(u""_qs, u"class%1"_qs.arg(i))}});
    }
    writeHivexHive(config + u"/SOFTWARE"_qs, u"SOFTWARE"_qs, software);
    // Current = 1 selects ControlSet001, and CurrentConfig = 1 selects hardware profile 0001
    // within it, so the numbers and the key names must change together.
    writeHivexHive(config + u"/SYSTEM"_qs, u"SYSTEM"_qs,
                   {{u"Select"_qs, {dword(u"Current"_qs, 1)}},
                    {u"ControlSet001\\Control\\IDConfigDB"_qs, {dword(u"CurrentConfig"_qs, 1)}},
                    {u"ControlSet001\\Hardware Profiles\\0001\\Software"_qs, {}}});
    for (const char16_t* name : {u"SAM", u"SECURITY", u"DEFAULT"})
        writeHivexHive(config + u'/' + QString::fromUtf16(name), QString::fromUtf16(name),
                       {{u"Key"_qs, {}}});
    for (const char16_t* user : {u"alice", u"bob"}) {
        const QString home = dir + u"/Users/"_qs + QString::fromUtf16(user);
        std::vector<HiveKey> keys;
        // Integer division: 100000 bulk keys give each user 10000, a hundred to a vendor, and
        // fewer than 10 give none.
        for (int i = 0; i < bulkKeys / 10; ++i)
            keys.push_back({u"Software\\Vendor%1\\Key%2"_qs.arg(i / 100).arg(i),
                            {text(u"v"_qs, u"value"_qs)}});
        writeHivexHive(home + u"/NTUSER.DAT"_qs, u"ntuser.dat"_qs, keys);
        // The same name as the first machine class, so a merged view of the classes meets it in
        // both hives.
        writeHivexHive(home + u"/AppData/Local/Microsoft/Windows/UsrClass.dat"_qs,
                       u"UsrClass.dat"_qs, {{u".ext0"_qs, {text(u""_qs, u"user class"_qs)}}});
    }
}

} // namespace quernix::bench
