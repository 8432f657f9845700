/*
 * Each test gets its own small Windows folder tree in a temporary directory, may change it, and
 * then opens it through openSources to see which keys, values and messages come out. Changes to
 * hives, folders or links come before the opening call, since the results are read from the Roots
 * it returns. Warnings and notes gather in two lists of the fixture, so a test can check both what
 * is shown and what is told. Two derived fixtures run one body over rows of symbolic links and of
 * folder names, and one test drives RegistryControl over the same roots.
 */
#include "registry/control/registry_control.h"
#include "registry/model/source_error.h"
#include "registry/sources/open_sources.h"
#include "tests/support/byte_named.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/key_dump.h"
#include "tests/support/source_files.h"
#include "tests/support/test_installation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using namespace testing;

// These serve as key names under HKEY_USERS and ProfileList. Requests for a user and the start of
// a note go by the folder's name instead, alice or Bob.
const QString Alice = TestInstallationAlice;
const QString Bob = TestInstallationBob;

// The test installation (see test_installation.h).
class Installation : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp returns at once and keeps the test body from running, so nothing is
    // written when the temporary folder could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writeTestInstallation(dir_.path());
    }

    // Takes a path below the installation's folder and does not look whether it exists, so it
    // serves for files still to be written too.
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    // The installation comes first in the sources and `extra` follows in the order given; the
    // export test relies on that order to replace values. An empty user asks for nobody in
    // particular and leaves the choice to openSources. A SourceError passes through to the test.
    Roots open(const QString& user = {}, QStringList extra = {}) {
        SourceRequest request;
        request.sources = QStringList{dir_.path()} + extra;
        request.user = user;
        return openSources(request, sink());
    }
    // Warnings and notes apart, so that a test sees which a message is told as.
    WarningSink sink() {
        // Both lambdas reach the lists through the fixture, so the sink must not outlive it. The
        // lists grow with each opening until a test clears them.
        return WarningSink([&](const QString& w) { warnings_ << w; },
                           [&](const QString& n) { notes_ << n; });
    }
    // Opens the installation with a ProfileList of alice at `alicePath` and Bob.
    Roots openWithAlicePath(const QString& alicePath, const QString& user = {}) {
        // Ends in a backslash so that a user's key name can be appended to give the full key path
        // inside the hive.
        const QString list = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"_qs;
        // The hive has to be written before open() below. Bob keeps an ordinary path here, so that
        // he remains to be chosen as current user when alice's path leads nowhere.
        writeHivexHive(path(u"WINDOWS/system32/CONFIG/Software"_qs), u"SOFTWARE"_qs,
                       {{list + Alice, {text(u"ProfileImagePath"_qs, alicePath, 2)}},
                        {list + Bob, {text(u"ProfileImagePath"_qs, u"C:\\Users\\Bob"_qs, 2)}}});
        return open(user);
    }
    // Matches a part of one message, never text spread over two, and is false while no warning has
    // come.
    bool warned(const QString& part) const {
        return std::any_of(warnings_.begin(), warnings_.end(),
                           [&](const QString& w) { return w.contains(part); });
    }
    // Looks at the notes alone: the same text told as a warning does not count.
    bool noted(const QString& part) const {
        return std::any_of(notes_.begin(), notes_.end(),
                           [&](const QString& n) { return n.contains(part); });
    }

    // Removed with its contents when the fixture goes. The Roots are locals of the test bodies, so
    // they are gone before the folder is.
    QTemporaryDir dir_;
    // Holds the messages in order of arrival and keeps duplicates, which lets a test count how
    // often one was told.
    QStringList warnings_;
    QStringList notes_;
};

// The hive files differ in letter case on disk (Software, security), while the keys are expected
// in capitals whatever the file is called.
TEST_F(Installation, MachineHivesUnderLocalMachine) {
    Roots roots = open();
    // An empty path stands for the root key itself, so this lists its direct subkeys in their
    // shown order.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine, u""_qs)),
              (QStringList{u"SAM"_qs, u"SECURITY"_qs, u"SOFTWARE"_qs, u"SYSTEM"_qs}));
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"SAM\\SAM\\Domains"_qs));
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"SECURITY\\Policy"_qs));
    // An empty value name asks for the key's default value.
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"SOFTWARE\\Classes\\txtfile"_qs, u""_qs),
              u"Text Document"_qs);
}

TEST_F(Installation, CurrentControlSetIsTheOneSelectNames) {
    Roots roots = open();
    // CurrentControlSet stands among the stored sets in sorted order, although it is a view of one
    // of them.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine, u"SYSTEM"_qs)),
              (QStringList{u"ControlSet001"_qs, u"ControlSet002"_qs, u"CurrentControlSet"_qs,
                           u"Select"_qs}));
    // Both sets exist, so finding the key is not enough; the Tag value two shows that
    // ControlSet002 was taken.
    EXPECT_EQ(
        textAt(roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control"_qs, u"Tag"_qs),
        u"two"_qs);
    // This path crosses two views: CurrentControlSet first, then Current inside Hardware Profiles.
    EXPECT_TRUE(
        keyAt(roots, Root::LocalMachine,
              u"SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"_qs));
}

// Going through the set's own name must not lose what the view adds, such as the Current hardware
// profile.
TEST_F(Installation, TheNamedControlSetShowsAsCurrentControlSetDoes) {
    Roots roots = open();
    const auto current = keyAt(roots, Root::LocalMachine, u"SYSTEM\\CurrentControlSet"_qs);
    const auto named = keyAt(roots, Root::LocalMachine, u"SYSTEM\\ControlSet002"_qs);
    // Stops here on a missing key, before the dumps use either pointer.
    ASSERT_TRUE(current && named);
    // Compares the whole trees, so a difference at any depth fails and not just one in the direct
    // subkeys.
    EXPECT_EQ(testing::dumpTree(named), testing::dumpTree(current));
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine,
                      u"SYSTEM\\ControlSet002\\Hardware Profiles\\Current\\Software\\Fonts"_qs));
}

TEST_F(Installation, CurrentConfigIsTheCurrentHardwareProfile) {
    Roots roots = open();
    const auto fonts = keyAt(roots, Root::CurrentConfig, u"Software\\Fonts"_qs);
    ASSERT_TRUE(fonts);
    // Must hold before value(0) is read, as an empty key has no value at that index.
    ASSERT_EQ(fonts->valueCount(), 1u);
    // The length 4 is given because the data holds zero bytes: without it the array would end
    // after the first byte.
    EXPECT_EQ(fonts->value(0).data, QByteArray("\x60\0\0\0", 4));
}

TEST_F(Installation, UsersHoldDefaultAndEveryProfile) {
    Roots roots = open();
    // Bob has no _Classes key beside his own, since he has no class hive, while alice has both.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::Users, u""_qs)),
              (QStringList{u".DEFAULT"_qs, u"S-1-5-18"_qs, Alice, Alice + u"_Classes"_qs, Bob}));
    EXPECT_EQ(textAt(roots, Root::Users, u".DEFAULT\\Control Panel\\Desktop"_qs, u"Wallpaper"_qs),
              u"default"_qs);
    // The same value is expected under .DEFAULT and S-1-5-18, two names that show the same
    // settings.
    EXPECT_EQ(textAt(roots, Root::Users, u"S-1-5-18\\Control Panel\\Desktop"_qs, u"Wallpaper"_qs),
              u"default"_qs);
    EXPECT_EQ(textAt(roots, Root::Users, Bob + u"\\Environment"_qs, u"TEMP"_qs), u"bob"_qs);
    EXPECT_EQ(textAt(roots, Root::Users, Alice + u"_Classes\\.txt"_qs, u""_qs), u"alicetxt"_qs);
    // The user's classes show inside the user's hive as well, as Windows links them there.
    EXPECT_EQ(textAt(roots, Root::Users, Alice + u"\\Software\\Classes\\.txt"_qs, u""_qs),
              u"alicetxt"_qs);
}

// No user is asked for, so the profile's time of change decides, and alice's is the later one in
// the test installation.
TEST_F(Installation, CurrentUserIsTheProfileChangedLast) {
    Roots roots = open();
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    EXPECT_TRUE(keyAt(roots, Root::CurrentUser, u"Software\\Alice"_qs));
    // UserOnly comes from alice's class hive, so her classes must be linked in below
    // HKEY_CURRENT_USER as they are below HKEY_USERS.
    EXPECT_TRUE(keyAt(roots, Root::CurrentUser, u"Software\\Classes\\UserOnly"_qs));
    // A choice made without being asked is told as a note, with the folder's name and the user's
    // key name.
    EXPECT_TRUE(noted(u"HKEY_CURRENT_USER is alice (%1)"_qs.arg(Alice)))
        << notes_.join(u'\n').toStdString();
}

TEST_F(Installation, CurrentUserAsAsked) {
    // The folder is called Bob, so the lower-case request also shows that letter case does not
    // matter.
    Roots roots = open(u"bob"_qs);
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"bob"_qs);
    EXPECT_TRUE(noted(u"HKEY_CURRENT_USER is Bob"_qs));
    // Bob has no classes of his own: the machine's show.
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".txt"_qs, u""_qs), u"txtfile"_qs);
}

TEST_F(Installation, AskingForAnUnknownUserIsAnError) {
    try {
        // The result is dropped because the call is expected to throw; FAIL is reached only when
        // it does not.
        open(u"carol"_qs);
        FAIL() << "no error";
    } catch (const SourceError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("carol"), std::string::npos) << message;
        // The error has to list the users that could have been asked for, spelled as their folders
        // are.
        EXPECT_NE(message.find("alice, Bob"), std::string::npos) << message;
    }
}

TEST_F(Installation, ClassesRootMergesTheUsersClassesOverTheMachines) {
    Roots roots = open();
    auto& classes = *keyAt(roots, Root::ClassesRoot, u""_qs);
    // The merged list is sorted without regard to case and names .txt and Shared once each, though
    // both the user and the machine have them.
    EXPECT_EQ(subkeyNames(classes),
              (QStringList{u".txt"_qs, u"Shared"_qs, u"txtfile"_qs, u"UserOnly"_qs}));
    // A class in both shows the user's values only, and the subkeys of both.
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".txt"_qs, u""_qs), u"alicetxt"_qs);
    // The lookup has to come back empty. Falling through to the machine's value would mix the two
    // keys, since the user's .txt hides the machine's values as a whole.
    EXPECT_FALSE(textAt(roots, Root::ClassesRoot, u".txt"_qs, u"Content Type"_qs));
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u"Shared"_qs, u""_qs), u"user"_qs);
    EXPECT_FALSE(textAt(roots, Root::ClassesRoot, u"Shared"_qs, u"MachineOnly"_qs));
    // The subkey is the machine's, below a key whose values are the user's. The lower-case
    // spelling also checks that lookup ignores case.
    EXPECT_TRUE(keyAt(roots, Root::ClassesRoot, u"shared\\machinesub"_qs));
    // A class that the user does not have keeps the machine's values.
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u"txtfile"_qs, u""_qs), u"Text Document"_qs);
}

// These roots must exist as keys without content, not be null, so that callers can browse them
// like the others.
TEST_F(Installation, EmptyRootsStayEmpty) {
    Roots roots = open();
    for (Root root : {Root::PerformanceData, Root::DynData}) {
        EXPECT_EQ(rootOf(roots, root)->subkeyCount(), 0u);
        EXPECT_EQ(rootOf(roots, root)->valueCount(), 0u);
    }
}

TEST_F(Installation, MissingOrDamagedHiveLeavesItsPlaceEmpty) {
    ASSERT_TRUE(QFile::remove(path(u"WINDOWS/system32/CONFIG/SAM"_qs)));
    // Starts with a hive's signature but is only 104 bytes long, so a check of the first four
    // bytes alone would let it through.
    writeFile(path(u"WINDOWS/system32/CONFIG/security"_qs),
              QByteArray("regf") + QByteArray(100, 'x'));
    Roots roots = open();
    // All four keys stay in the list, so a lost hive shows as an empty key and does not vanish.
    EXPECT_EQ(subkeyNames(*keyAt(roots, Root::LocalMachine, u""_qs)),
              (QStringList{u"SAM"_qs, u"SECURITY"_qs, u"SOFTWARE"_qs, u"SYSTEM"_qs}));
    EXPECT_EQ(keyAt(roots, Root::LocalMachine, u"SAM"_qs)->subkeyCount(), 0u);
    EXPECT_EQ(keyAt(roots, Root::LocalMachine, u"SECURITY"_qs)->subkeyCount(), 0u);
    // A missing hive and a damaged one are told apart: this message says that there is no such
    // hive, the next one names the damaged file.
    EXPECT_TRUE(warned(u"SAM: no such hive; HKEY_LOCAL_MACHINE\\SAM left empty"_qs))
        << warnings_.join(u'\n').toStdString();
    EXPECT_TRUE(warned(u"security"_qs) && warned(u"HKEY_LOCAL_MACHINE\\SECURITY left empty"_qs))
        << warnings_.join(u'\n').toStdString();
    // One bad hive must not stop the others from opening.
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"SOFTWARE\\Classes"_qs));
}

TEST_F(Installation, WithoutProfileListTheUserFoldersServe) {
    // ProfileList lies in this hive, so without it the users can be found only by looking through
    // the folders.
    ASSERT_TRUE(QFile::remove(path(u"WINDOWS/system32/CONFIG/Software"_qs)));
    Roots roots = open();
    // With no ProfileList to give key names, the folder names take their place, and alice's
    // classes become alice_Classes. The order ignores case: Bob sorts after alice and before
    // S-1-5-18.
    EXPECT_EQ(
        subkeyNames(*keyAt(roots, Root::Users, u""_qs)),
        (QStringList{u".DEFAULT"_qs, u"alice"_qs, u"alice_Classes"_qs, u"Bob"_qs, u"S-1-5-18"_qs}));
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".txt"_qs, u""_qs), u"alicetxt"_qs);
}

// Needs a file system that tells letter case apart. Elsewhere Users/ALICE is Users/alice, and the
// copy fails because QFile::copy does not overwrite a file.
TEST_F(Installation, AUserTwiceInLetterCaseIsShownOnce) {
    ASSERT_TRUE(QFile::remove(path(u"WINDOWS/system32/CONFIG/Software"_qs)));
    ASSERT_TRUE(QDir().mkpath(path(u"Users/ALICE"_qs)));
    ASSERT_TRUE(QFile::copy(path(u"Users/Bob/ntuser.dat"_qs), path(u"Users/ALICE/NTUSER.DAT"_qs)));
    Roots roots = open();
    const QStringList users = subkeyNames(*keyAt(roots, Root::Users, u""_qs));
    // Counts without regard to case, so either spelling may be the one kept; two keys differing
    // only in case could not be told apart by a lookup.
    EXPECT_EQ(std::count_if(users.begin(), users.end(),
                            [](const QString& name) {
                                return name.compare(u"alice"_qs, Qt::CaseInsensitive) == 0;
                            }),
              1)
        << users.join(u' ').toStdString();
    EXPECT_TRUE(warned(u"is left out"_qs)) << warnings_.join(u'\n').toStdString();
}

TEST_F(Installation, AnotherSourceClaimingItsPlaceIsAnError) {
    try {
        // alice's hive is given a second time as a file of its own, where it claims
        // HKEY_CURRENT_USER, a root the installation has already filled.
        open({}, {path(u"Users/alice/NTUSER.DAT"_qs)});
        FAIL() << "no error";
    } catch (const SourceError& error) {
        EXPECT_NE(std::string(error.what()).find("HKEY_CURRENT_USER"), std::string::npos)
            << error.what();
    }
}

TEST_F(Installation, AnExportAfterItAddsAndReplaces) {
    const QString reg = path(u"extra.reg"_qs);
    // REGEDIT4 heads the single-byte form of an export, so plain bytes will do here. The second
    // key is written under HKEY_CURRENT_USER and has to land in the profile chosen for it,
    // alice's.
    writeFile(reg, QByteArray("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Extra]\r\n"
                              "\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
                              "\"TEMP\"=\"exported\"\r\n\"NEW\"=\"n\"\r\n"));
    Roots roots = open({}, {reg});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"SOFTWARE\\Extra"_qs, u"v"_qs), u"1"_qs);
    // The machine's own classes remain, so the export is merged into SOFTWARE and does not replace
    // it.
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"SOFTWARE\\Classes\\txtfile"_qs));
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"exported"_qs);
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"NEW"_qs), u"n"_qs);
    // TEMP replaced and NEW added make 2; a count of 3 would mean that the old TEMP stayed beside
    // the new one.
    EXPECT_EQ(keyAt(roots, Root::CurrentUser, u"Environment"_qs)->valueCount(), 2u);
}

// The control reaches the views as it reaches any key: by path, by enumeration, by value name.
TEST_F(Installation, TheControlBrowsesTheViews) {
    RegistryControl control(open());
    // invoke takes a list of arguments, so the single value is wrapped in an array of one.
    const auto put = [&](DispId id, Variant value) {
        const Variant args[] = {std::move(value)};
        control.invoke(id, CallKind::Put, args);
    };
    const auto get = [&](DispId id) { return control.invoke(id, CallKind::Get, {}); };
    // The paths below belong to HKEY_LOCAL_MACHINE for root number 2 and to HKEY_CLASSES_ROOT for
    // 0.
    put(DispId::RootKey, std::int16_t(2));
    put(DispId::KeyPath, u"system\\currentcontrolset\\control"_qs);
    // The path was put in lower case and reads back in the case of the keys, also for the part
    // that is a view.
    EXPECT_EQ(get(DispId::KeyPath), Variant(u"SYSTEM\\CurrentControlSet\\Control"_qs));
    put(DispId::ValueName, u"Tag"_qs);
    EXPECT_EQ(get(DispId::ValueData), Variant(u"two"_qs));

    put(DispId::RootKey, std::int16_t(0));
    QStringList names;
    // FirstSubKey already stands on a subkey when it returns true, so the loop reads the name
    // before it moves on. ExitKey belongs to that case alone and is skipped when there was nothing
    // to enumerate.
    if (std::get<bool>(control.invoke(DispId::FirstSubKey, CallKind::Method, {}))) {
        do
            names << std::get<QString>(get(DispId::SubKeyName));
        while (std::get<bool>(control.invoke(DispId::NextSubKey, CallKind::Method, {})));
        control.invoke(DispId::ExitKey, CallKind::Method, {});
    }
    EXPECT_EQ(names, (QStringList{u".txt"_qs, u"Shared"_qs, u"txtfile"_qs, u"UserOnly"_qs}));
    put(DispId::KeyPath, u".txt"_qs);
    put(DispId::ValueName, u""_qs);
    EXPECT_EQ(get(DispId::ValueData), Variant(u"alicetxt"_qs));
}

// A file or folder of the installation moved elsewhere and reached through a symbolic link in
// its place; `inside` moves it to another folder of the installation, else out of it (or, with
// `target`, points the link at that file instead).
struct LinkedAway {
    const char* label;
    // Path below the installation's folder of the file or folder whose place the link takes.
    const char* linked;
    // Gives the expected outcome as well: the link is followed when true and refused when false.
    bool inside;
    // Empty when the thing itself is moved.
    const char* target;
    Root root;
    // Key path below `root` where the content shows if the link is followed.
    QString shownAt;
};

class LinkedInstallation : public Installation, public ::testing::WithParamInterface<LinkedAway> {
protected:
    // Lies beside the installation's folder and not below it, so whatever is moved here is
    // outside.
    QTemporaryDir elsewhere_;
};

TEST_P(LinkedInstallation, OpensOnlyWhatLiesInside) {
    const LinkedAway& away = GetParam();
    const QString linked = path(QString::fromUtf8(away.linked));
    QString target = QString::fromUtf8(away.target);
    if (target.isEmpty()) {
        // For Users/Bob this gives Moved/Bob in the installation, or Bob directly below the other
        // folder.
        target = away.inside ? path(u"Moved/"_qs + QFileInfo(linked).fileName())
                             : elsewhere_.filePath(QFileInfo(linked).fileName());
        // The parent folder has to exist before the rename, which does not create it.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        ASSERT_TRUE(QDir().rename(linked, target));
    } else {
        // The original is taken away so that its name is free: QFile::link fails where a file
        // already stands.
        ASSERT_TRUE(QFile::remove(linked));
    }
    ASSERT_TRUE(QFile::link(target, linked));
    Roots roots = open();

    const auto shown = keyAt(roots, away.root, away.shownAt);
    const bool refused = !away.inside;
    // Refusal takes two forms: a refused profile has no key at all, while a refused machine hive
    // leaves its key empty.
    EXPECT_EQ(!shown || shown->subkeyCount() == 0, refused);
    // The target is told with its links resolved, so the expected text must resolve it too, in
    // case the temporary folder is itself reached through a link. The other two paths stay as they
    // were given.
    const QString warning = u"%1: leads to %2, outside the installation %3; "_qs.arg(
        linked, QFileInfo(target).canonicalFilePath(), dir_.path());
    // Checked both ways: a link that stays inside must not bring this warning.
    EXPECT_EQ(warned(warning), refused) << warnings_.join(u'\n').toStdString();
}

// Users/Bob and SAM appear with targets on both sides, so the outcome there depends on where the
// link leads and not on its being a link. The labels become test names and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedInstallation,
    ::testing::Values(
        LinkedAway{"profile_folder_outside", "Users/Bob", false, "", Root::Users, Bob},
        LinkedAway{"profile_hive_outside", "Users/alice/NTUSER.DAT", false, "", Root::Users, Alice},
        LinkedAway{"classes_hive_outside",
                   "Users/alice/AppData/Local/Microsoft/Windows/UsrClass.dat", false, "",
                   Root::Users, Alice + u"_Classes"_qs},
        LinkedAway{"machine_hive_to_passwd", "WINDOWS/system32/CONFIG/SAM", false, "/etc/passwd",
                   Root::LocalMachine, u"SAM"_qs},
        LinkedAway{"profile_folder_inside", "Users/Bob", true, "", Root::Users, Bob},
        LinkedAway{"machine_hive_inside", "WINDOWS/system32/CONFIG/SAM", true, "",
                   Root::LocalMachine, u"SAM"_qs}),
    [](const auto& info) { return std::string(info.param.label); });

// The link leads to a complete hive that would otherwise make alice the current user, so a refused
// profile has to drop out before the choice is made, leaving Bob.
TEST_F(Installation, AProfileLinkedOutsideIsNotTheCurrentUser) {
    const QString ntuser = path(u"Users/alice/NTUSER.DAT"_qs);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().rename(ntuser, elsewhere.filePath(u"NTUSER.DAT"_qs)));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(u"NTUSER.DAT"_qs), ntuser));
    Roots roots = open();
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"bob"_qs);
}

// A mounted volume reached through a link is the installation's folder itself.
TEST_F(Installation, OpensThroughALinkToItsFolder) {
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath(u"win"_qs);
    ASSERT_TRUE(QFile::link(dir_.path(), link));
    SourceRequest request;
    // Built by hand because open() always puts the folder's own path first.
    request.sources = QStringList{link};
    Roots roots = openSources(request, sink());
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    // The hives resolve to paths below the real folder. Measured against the link's path as
    // written, each of them would seem to lie outside.
    EXPECT_FALSE(warned(u"outside"_qs)) << warnings_.join(u'\n').toStdString();
}

TEST_F(Installation, AProfilePathLeadingUpIsLeftOutWithAWarning) {
    const QString list = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"_qs;
    // The whole list is written here because Bob's path is the one to vary, where
    // openWithAlicePath varies alice's. The first step up cancels Users and the next two climb
    // past the top of the drive.
    writeHivexHive(
        path(u"WINDOWS/system32/CONFIG/Software"_qs), u"SOFTWARE"_qs,
        {{list + Alice, {text(u"ProfileImagePath"_qs, u"C:\\Users\\alice"_qs, 2)}},
         {list + Bob, {text(u"ProfileImagePath"_qs, u"C:\\Users\\..\\..\\..\\home\\bob"_qs, 2)}}});
    Roots roots = open();
    EXPECT_FALSE(keyAt(roots, Root::Users, Bob));
    // A bad path costs only the profile it belongs to.
    EXPECT_TRUE(keyAt(roots, Root::Users, Alice));
    // The warning quotes the path as it stands in the hive, steps up included, so that it can be
    // found there.
    EXPECT_TRUE(
        warned(u"the profile of %1 lies at C:\\Users\\..\\..\\..\\home\\bob, which is not a "
               "folder inside the installation; left out"_qs.arg(Bob)))
        << warnings_.join(u'\n').toStdString();
}

// A profile folder named under a Latin-1 locale (alïce, Böb) shows, its name as the locale
// shows it.
TEST_F(Installation, AProfileFolderNamedInLatin1Shows) {
    ASSERT_TRUE(QFile::remove(path(u"WINDOWS/system32/CONFIG/Software"_qs)));
    // The letters c and e are written as \x63 and \x65 because they are hex digits too: after \xef
    // they would be read as part of the same escape.
    const testing::ByteNamed folder(path(u"Users/alice"_qs), "al\xef\x63\x65");
    Roots roots = open();
    // The byte 0xEF does not form a UTF-8 character with the c after it, so the key name has the
    // replacement character in its place.
    const QString shown = u"al\ufffdce"_qs;
    EXPECT_EQ(textAt(roots, Root::Users, shown + u"\\Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    EXPECT_TRUE(keyAt(roots, Root::Users, shown + u"_Classes\\.txt"_qs));
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    EXPECT_TRUE(noted(u"HKEY_CURRENT_USER is "_qs + decodePath("al\xef\x63\x65")))
        << notes_.join(u'\n').toStdString();
}

TEST_F(Installation, AProfileFolderNamedInLatin1IsChosenByItsBytes) {
    ASSERT_TRUE(QFile::remove(path(u"WINDOWS/system32/CONFIG/Software"_qs)));
    const testing::ByteNamed folder(path(u"Users/Bob"_qs), "B\xf6\x62");
    // The request is made from the same bytes as the folder's name, so the two have to match even
    // though neither is valid UTF-8.
    Roots roots = open(decodePath("B\xf6\x62"));
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"bob"_qs);
}

// alice's ProfileList path as Windows wrote it, against the bytes her folder's name has on disk.
struct ListedFolder {
    const char* label;
    // Goes into ProfileImagePath unchanged, and is quoted in the warning when the folder is not
    // found.
    QString written;
    // Bytes and not a QString, as some rows are not valid UTF-8.
    QByteArray onDisk;
    // The name the profile is told by; empty when it is left out.
    QString shownAs;

    // Found by GoogleTest through the argument's type; a failure then names the row by its label.
    friend void PrintTo(const ListedFolder& row, std::ostream* out) { *out << row.label; }
};

class ListedProfileFolder : public Installation,
                            public ::testing::WithParamInterface<ListedFolder> {};

TEST_P(ListedProfileFolder, IsFoundInUtf8OrLatin1OrLeftOutWithAWarning) {
    const ListedFolder& row = GetParam();
    // The folder gets its name on disk before the hive is written and opened, so the search sees
    // the bytes of this row.
    const testing::ByteNamed folder(path(u"Users/alice"_qs), row.onDisk);
    Roots roots = openWithAlicePath(row.written);
    const QString missing =
        u"%1: the profile of %2 lies at %3, which is not in the installation; left out"_qs.arg(
            dir_.path(), Alice, row.written);
    if (row.shownAs.isEmpty()) {
        EXPECT_FALSE(keyAt(roots, Root::Users, Alice));
        // Compares whole messages and asks for exactly one, so telling the same loss twice fails
        // as well.
        EXPECT_EQ(warnings_.count(missing), 1) << warnings_.join(u'\n').toStdString();
        EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"bob"_qs);
        return;
    }
    // With a ProfileList the key is called by the user's entry there, however the folder's name is
    // spelled.
    EXPECT_EQ(textAt(roots, Root::Users, Alice + u"\\Environment"_qs, u"TEMP"_qs), u"alice"_qs);
    EXPECT_TRUE(keyAt(roots, Root::Users, Alice + u"_Classes\\.txt"_qs));
    EXPECT_FALSE(warned(u"not in the installation"_qs)) << warnings_.join(u'\n').toStdString();
    // For the row latin1 the byte 0xEF has to be told as the letter it is in Latin-1, not as a
    // replacement character.
    EXPECT_TRUE(noted(u"HKEY_CURRENT_USER is %1 (%2)"_qs.arg(row.shownAs, Alice)))
        << notes_.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedProfileFolder,
    ::testing::Values(
        ListedFolder{"utf8", u"C:\\Users\\al\u00efce"_qs, "al\xc3\xaf\x63\x65", u"al\u00efce"_qs},
        ListedFolder{"latin1", u"C:\\Users\\al\u00efce"_qs, "al\xef\x63\x65", u"al\u00efce"_qs},
        ListedFolder{"latin1_other_case", u"%SystemDrive%\\USERS\\AL\u00cfCE"_qs, "al\xef\x63\x65",
                     u"al\u00efce"_qs},
        // Latin-1 bytes that happen to be valid UTF-8 (\xc3\xa9 reads as \u00e9 there).
        ListedFolder{"latin1_valid_as_utf8", u"C:\\Users\\al\u00c3\u00a9"_qs, "al\xc3\xa9",
                     u"al\u00c3\u00a9"_qs},
        ListedFolder{"not_copied", u"C:\\Users\\carol"_qs, "alice", {}},
        // \u0142 has no Latin-1 byte; \xb3 is its byte in Latin-2, which is not guessed.
        ListedFolder{"beyond_latin1", u"C:\\Users\\a\u0142ice"_qs, "a\xb3ice", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A profile found through Latin-1 is picked by the name it is told by, or by the bytes that a
// shell under Latin-1 passes.
TEST_F(Installation, AProfileFoundInLatin1IsPickedByItsName) {
    const testing::ByteNamed folder(path(u"Users/alice"_qs), "al\xef\x63\x65");
    for (const QString& user : {u"AL\u00cfCE"_qs, decodePath("al\xef\x63\x65")}) {
        // Without clearing, the note of the first round would satisfy the check in the second.
        warnings_.clear();
        notes_.clear();
        Roots roots = openWithAlicePath(u"C:\\Users\\al\u00efce"_qs, user);
        EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs), u"alice"_qs);
        // The ending shows that the user was picked by request. It matters because alice is also
        // the profile taken when nobody is asked for.
        EXPECT_TRUE(noted(u"HKEY_CURRENT_USER is al\u00efce (%1), as asked"_qs.arg(Alice)))
            << notes_.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace quernix
