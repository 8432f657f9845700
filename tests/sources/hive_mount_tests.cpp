/*
 * Opens registry hives through openSources and checks at which root and path each one shows, and
 * what is reported when a place is claimed twice or a hive is incomplete. The first tests use real
 * hives from the shared fixtures and skip themselves where those are absent; the later ones write
 * small hives into a temporary directory that lasts for one test. Both go mostly through openAll,
 * which can gather warnings, or errorOf, which turns a SourceError into text. The opened roots are
 * then read with lookup helpers such as keyAt, rootOf and textAt.
 */
#include "registry/hive/hive_file.h"
#include "registry/model/source_error.h"
#include "registry/sources/open_sources.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/key_dump.h"
#include "tests/support/source_files.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using namespace testing;

// Has no slash at the end, so each use adds its own.
const QString Fixtures = QStringLiteral(QUERNIX_SHARED_FIXTURES "/hives");

// Warnings go to the list if one is given and are dropped otherwise, so a test that passes none
// does not notice them.
Roots openAll(const QStringList& sources, QStringList* warnings = nullptr) {
    SourceRequest request;
    request.sources = sources;
    return openSources(request, [&](const QString& w) {
        if (warnings)
            *warnings << w;
    });
}

// The text of the SourceError the sources cause. If they open after all, "no error" comes back, so
// a search for a path in it fails and prints that text. Other exceptions pass through.
std::string errorOf(const QStringList& sources) {
    try {
        openAll(sources);
    } catch (const SourceError& error) {
        return error.what();
    }
    return "no error";
}

// One real hive and the place it is expected at.
struct RealHive {
    const char* file;
    Root root;
    // Empty when the hive is the root key itself, as for the NTUSER hive under CurrentUser.
    const char16_t* path;
};

class RealHives : public ::testing::TestWithParam<RealHive> {};

// Each real hive shows where Windows loads it, by the name its base block holds, else by its
// file name.
TEST_P(RealHives, MountWhereWindowsLoadsThem) {
    const QString file = Fixtures + u'/' + QString::fromUtf8(GetParam().file);
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "no fixture " << file.toStdString();
    Roots roots = openAll({file});
    const auto placed = keyAt(roots, GetParam().root, QString::fromUtf16(GetParam().path));
    ASSERT_TRUE(placed);
    // The same file opened directly, without any placing, is the reference for what should show at
    // the expected place.
    const auto hive = hive::openFile(file, [](const QString&) {}).root;
    // Compares only the names directly below the top key, not values or deeper levels.
    EXPECT_EQ(subkeyNames(*placed), subkeyNames(*hive));
    // Without this, two empty keys would pass as the same hive.
    EXPECT_GT(placed->subkeyCount() + placed->valueCount(), 0u);
}

// The ELAM hive is the case placed under its own file name; the others show at places Windows
// knows.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealHives,
    ::testing::Values(RealHive{"real-sam-win10-01", Root::LocalMachine, u"SAM"},
                      RealHive{"real-security-win11-dirty", Root::LocalMachine, u"SECURITY"},
                      RealHive{"real-bcd-01", Root::LocalMachine, u"BCD"},
                      RealHive{"real-elam-win11-01", Root::LocalMachine, u"real-elam-win11-01"},
                      RealHive{"real-default-win10-dirty", Root::Users, u".DEFAULT"},
                      RealHive{"real-ntuser-win7-01.dat", Root::CurrentUser, u""},
                      RealHive{"real-usrclass-win7-deleted-bags.dat", Root::CurrentUser,
                               u"Software\\Classes"}),
    [](const auto& info) {
        std::string name = info.param.file;
        // Test names may hold only letters, digits and underscores, so "real-sam-win10-01" becomes
        // "real_sam_win10_01". The cast is needed because isalnum is undefined for negative char
        // values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(RealHive, SystemShowsItsCurrentControlSet) {
    const QString packed = Fixtures + u"/real-system-win7-01.xz"_qs;
    if (!QFileInfo::exists(packed))
        GTEST_SKIP() << "no fixture " << packed.toStdString();
    QTemporaryDir dir;
    // The copy drops the .xz suffix and lies in a directory that is deleted with the test.
    const QString file = dir.filePath(u"real-system-win7-01"_qs);
    QProcess xz;
    xz.setStandardOutputFile(file);
    xz.start(u"xz"_qs, {u"-dc"_qs, packed});
    // A machine without xz, or one where it runs over 60 seconds, skips the test.
    if (!xz.waitForFinished(60000) || xz.exitCode() != 0)
        GTEST_SKIP() << "xz cannot unpack " << packed.toStdString();
    Roots roots = openAll({file});
    const auto system = keyAt(roots, Root::LocalMachine, u"SYSTEM"_qs);
    ASSERT_TRUE(system);
    const auto select = keyAt(roots, Root::LocalMachine, u"SYSTEM\\Select"_qs);
    ASSERT_TRUE(select);
    // The raw data of Current, 4 bytes with the lowest first, so current[0] alone holds the number
    // of a small control set.
    const QByteArray current = select->value(*select->findValue(u"Current")).data;
    ASSERT_EQ(current.size(), 4);
    // Width 3, base 10, filled with zeros: a Current of 1 gives ControlSet001.
    const QString name = u"SYSTEM\\ControlSet%1"_qs.arg(current[0], 3, 10, QChar(u'0'));
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet"_qs)),
              subkeyNames(*keyAt(roots, Root::LocalMachine, name)));
    // HKEY_CURRENT_CONFIG has no hive of its own here; what it shows comes from the SYSTEM hive.
    const auto config = rootOf(roots, Root::CurrentConfig);
    EXPECT_GT(config->subkeyCount(), 0u);
}

TEST(RealHive, TwoClaimingThePlaceAreAnError) {
    const QString a = Fixtures + u"/real-sam-win10-01"_qs;
    const QString b = Fixtures + u"/real-sam-win7-01"_qs;
    if (!QFileInfo::exists(a) || !QFileInfo::exists(b))
        GTEST_SKIP() << "no SAM fixtures";
    // The message has to name the disputed place and both files, so that the user can tell which
    // one to leave out.
    const std::string message = errorOf({a, b});
    EXPECT_NE(message.find("HKEY_LOCAL_MACHINE\\SAM"), std::string::npos) << message;
    EXPECT_NE(message.find(a.toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find(b.toStdString()), std::string::npos) << message;
}

TEST(RealHive, ATransactionLogIsNoHive) {
    const QString log = Fixtures + u"/real-default-win10-dirty.LOG1"_qs;
    if (!QFileInfo::exists(log))
        GTEST_SKIP() << "no fixture " << log.toStdString();
    // The error names the refused file. Had the log opened, errorOf would return "no error" and
    // the search would fail.
    EXPECT_NE(errorOf({log}).find(log.toStdString()), std::string::npos);
}

// googletest builds a new object for each test, so every test starts with an empty directory of
// its own.
class MadeHives : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    QTemporaryDir dir_;
};

// Without a name in the base block the file's name places the hive.
TEST_F(MadeHives, UserHivesNestAndClassesMerge) {
    // The NTUSER hive has an empty Classes key at the very place where the usrclass hive belongs.
    writeHivexHive(
        path(u"a/NTUSER.DAT"_qs), {},
        {{u"Software\\Classes"_qs, {}}, {u"Environment"_qs, {text(u"TEMP"_qs, u"t"_qs)}}});
    writeHivexHive(path(u"b/usrclass.dat"_qs), {}, {{u".txt"_qs, {text(u""_qs, u"user"_qs)}}});
    // The key .txt is in both the user's and the machine's classes with different text, .doc only
    // in the machine's. The first shows which side wins, the second that the other side is still
    // merged in.
    writeHivexHive(
        path(u"c/software"_qs), {},
        {{u"Classes\\.txt"_qs, {text(u""_qs, u"machine"_qs)}}, {u"Classes\\.doc"_qs, {}}});
    // The order of the sources is not the order of nesting: the machine hive comes first, the hive
    // that goes inside NTUSER last.
    Roots roots =
        openAll({path(u"c/software"_qs), path(u"a/NTUSER.DAT"_qs), path(u"b/usrclass.dat"_qs)});
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"t"_qs);
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Software\\Classes\\.txt"_qs, u""_qs), u"user"_qs);
    // The key .txt is listed once although both hives hold it.
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::ClassesRoot)),
              (QStringList{u".doc"_qs, u".txt"_qs}));
    // The user's text hides the machine's "machine".
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".txt"_qs, u""_qs), u"user"_qs);
}

TEST_F(MadeHives, AnyOtherNameGoesUnderLocalMachine) {
    writeHivexHive(path(u"Amcache.hve"_qs),
                   u"\\??\\C:\\Windows\\AppCompat\\Programs\\Amcache.hve"_qs, {{u"Root"_qs, {}}});
    Roots roots = openAll({path(u"Amcache.hve"_qs)});
    // The whole list is compared, so the hive must be the only key under the root.
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::LocalMachine)), (QStringList{u"Amcache.hve"_qs}));
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"Amcache.hve\\Root"_qs));
}

TEST_F(MadeHives, TheBaseBlockNameWinsOverTheFileName) {
    // The file name says nothing about SYSTEM; the last part of the base block's path does.
    // Current = 1 selects ControlSet001, and CurrentConfig = 1 selects profile 0001. The hive's
    // own Hardware Profiles\Current is a link, value type 6, to that profile.
    writeHivexHive(
        path(u"copy-of-system.bin"_qs), u"emRoot\\System32\\Config\\SYSTEM"_qs,
        {{u"Select"_qs, {dword(u"Current"_qs, 1)}},
         {u"ControlSet001\\Hardware Profiles\\0001"_qs, {text(u"p"_qs, u"one"_qs)}},
         {u"ControlSet001\\Hardware Profiles\\Current"_qs,
          {text(u"SymbolicLinkValue"_qs,
                u"\\Registry\\Machine\\System\\CurrentControlSet\\Hardware Profiles\\0001"_qs, 6)}},
         {u"ControlSet001\\Control\\IDConfigDB"_qs, {dword(u"CurrentConfig"_qs, 1)}}});
    Roots roots = openAll({path(u"copy-of-system.bin"_qs)});
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control"_qs));
    // A Current that is only the live system's link shows the profile it stands for.
    EXPECT_EQ(textAt(roots, Root::CurrentConfig, u""_qs, u"p"_qs), u"one"_qs);
}

// The live system's CurrentControlSet is a link: the set it names shows the same keys.
TEST_F(MadeHives, TheNamedControlSetShowsAsCurrentControlSetDoes) {
    // The hive holds no Hardware Profiles\Current. ControlSet002 is there as a set that Select
    // does not name.
    writeHivexHive(
        path(u"SYSTEM"_qs), {},
        {{u"Select"_qs, {dword(u"Current"_qs, 1)}},
         {u"ControlSet001\\Hardware Profiles\\0001\\Software"_qs, {text(u"p"_qs, u"one"_qs)}},
         {u"ControlSet001\\Control\\IDConfigDB"_qs, {dword(u"CurrentConfig"_qs, 1)}},
         {u"ControlSet002\\Control"_qs, {}}});
    Roots roots = openAll({path(u"SYSTEM"_qs)});
    const auto current = keyAt(roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet"_qs);
    const auto named = keyAt(roots, Root::LocalMachine, u"SYSTEM\\ControlSet001"_qs);
    ASSERT_TRUE(current && named);
    // Compares the whole trees, so a key added to one view and not to the other fails here.
    EXPECT_EQ(testing::dumpTree(named), testing::dumpTree(current));
    // Current appears beside 0001 in the named set although the hive holds only 0001.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine,
                                 u"SYSTEM\\ControlSet001\\Hardware Profiles"_qs)),
              (QStringList{u"0001"_qs, u"Current"_qs}));
    // The set that is not current gets nothing added.
    EXPECT_FALSE(keyAt(roots, Root::LocalMachine, u"SYSTEM\\ControlSet002\\Hardware Profiles"_qs));
}

TEST_F(MadeHives, SystemWithoutSelectWarnsAndOpens) {
    writeHivexHive(path(u"SYSTEM"_qs), {}, {{u"ControlSet001"_qs, {}}});
    QStringList warnings;
    Roots roots = openAll({path(u"SYSTEM"_qs)}, &warnings);
    // Without Select no set can be chosen, so there is no CurrentControlSet and the list holds
    // just what the hive has.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine, u"SYSTEM"_qs)),
              (QStringList{u"ControlSet001"_qs}));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(u"Select\\Current"_qs)) << warnings[0].toStdString();
}

// One source on its own tells where its hive shows; a place asked for stands instead of the
// hive's own, for a hive only.
TEST_F(MadeHives, OneSourceTellsItsPlaceAndTakesOneAskedFor) {
    // The base block's path ends in Amcache.hve but the file in .bak, so the two possible names
    // can be told apart.
    writeHivexHive(path(u"Amcache.hve.bak"_qs),
                   u"\\??\\C:\\Windows\\AppCompat\\Programs\\Amcache.hve"_qs, {{u"Root"_qs, {}}});
    writeHivexHive(path(u"copy.bin"_qs), {},
                   {{u"Select"_qs, {dword(u"Current"_qs, 1)}}, {u"ControlSet001\\Enum"_qs, {}}});
    writeFile(path(u"one.reg"_qs), "REGEDIT4\r\n[HKLM\\Software\\One]\r\n");
    // Opens one source with or without a requested place; warnings are dropped.
    const auto open = [&](const QString& source, std::optional<HivePlace> place) {
        SourceRequest request;
        request.sources = {path(source)};
        request.hivePlace = std::move(place);
        return openSource(request, {});
    };

    OpenedSource own = open(u"Amcache.hve.bak"_qs, std::nullopt);
    ASSERT_TRUE(own.hivePlace);
    // The file's name is used, not the one at the end of the base block's path.
    EXPECT_EQ(placeText(*own.hivePlace), u"HKEY_LOCAL_MACHINE\\Amcache.hve.bak"_qs);
    EXPECT_TRUE(keyAt(own.roots, Root::LocalMachine, u"Amcache.hve.bak\\Root"_qs));

    OpenedSource moved =
        open(u"Amcache.hve.bak"_qs, HivePlace{Root::LocalMachine, u"Amcache.hve"_qs});
    EXPECT_EQ(placeText(*moved.hivePlace), u"HKEY_LOCAL_MACHINE\\Amcache.hve"_qs);
    // The complete list shows that the hive moved: nothing is left under Amcache.hve.bak.
    EXPECT_EQ(subkeyNames(*rootOf(moved.roots, Root::LocalMachine)),
              QStringList{u"Amcache.hve"_qs});

    // Placed as a SYSTEM hive, it shows its CurrentControlSet as one.
    OpenedSource system = open(u"copy.bin"_qs, HivePlace{Root::LocalMachine, u"SYSTEM"_qs});
    EXPECT_TRUE(keyAt(system.roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Enum"_qs));

    // An export carries its own paths, so the requested place is ignored: none is reported and no
    // key x appears under Users. The short HKLM in the file opens as HKEY_LOCAL_MACHINE.
    OpenedSource exported = open(u"one.reg"_qs, HivePlace{Root::Users, u"x"_qs});
    EXPECT_FALSE(exported.hivePlace);
    EXPECT_TRUE(keyAt(exported.roots, Root::LocalMachine, u"Software\\One"_qs));
    EXPECT_FALSE(keyAt(exported.roots, Root::Users, u"x"_qs));
}

// One hive claims SOFTWARE by its file name, the other by its base block. The two ways lead to the
// same place and clash there.
TEST_F(MadeHives, TwoClaimingThePlaceAreAnError) {
    writeHivexHive(path(u"a/SOFTWARE"_qs), {}, {});
    writeHivexHive(path(u"b/x.hiv"_qs), u"\\SystemRoot\\System32\\Config\\SOFTWARE"_qs, {});
    const std::string message = errorOf({path(u"a/SOFTWARE"_qs), path(u"b/x.hiv"_qs)});
    EXPECT_NE(message.find("HKEY_LOCAL_MACHINE\\SOFTWARE"), std::string::npos) << message;
}

} // namespace
} // namespace quernix
