/*
 * Checks how a Wine prefix folder is opened as a set of registry roots. The first suite opens one
 * shared fixture prefix and compares known keys, values and links through static pointers that
 * live as long as the suite. The other tests write small prefixes into temporary folders, open
 * them with wine::openPrefix, and read the result back through rootOf and findKeyPath. Two kinds
 * of failure are kept apart: a system.reg that cannot serve must throw SourceError, while a bad
 * user.reg or userdef.reg must give a warning and leave its own roots empty.
 */
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "registry/wine/wine_prefix.h"
#include "registry/wine/wine_scan.h"
#include "tests/support/registry_views.h"
#include "tests/support/test_names.h"
#include "tests/support/unprivileged.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quernix;
using namespace quernix::testing;

namespace {

// The macro must expand to a string literal, since it is joined to the folder name at compile
// time.
const QString Prefix = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");

// The real prefix, opened once; its tests skip when the shared fixtures are absent.
class RealPrefix : public ::testing::Test {
protected:
    // Without the fixture folder both pointers stay null, and SetUp reads a null roots_ as the
    // sign to skip.
    static void SetUpTestSuite() {
        if (!QDir(Prefix).exists())
            return;
        // The list must exist before openPrefix runs, because the callback appends through this
        // pointer while the prefix is being opened.
        warnings_ = new QStringList;
        roots_ =
            new Roots(wine::openPrefix(Prefix, [](const QString& w) { warnings_->append(w); }));
    }
    static void TearDownTestSuite() {
        delete roots_;
        delete warnings_;
        // Reset so that a repeated run of the suite in the same process starts from null and skips
        // again if the folder has gone.
        roots_ = nullptr;
        warnings_ = nullptr;
    }
    // GTEST_SKIP here keeps the test body from running, so the bodies may use roots_ and warnings_
    // without checking them.
    void SetUp() override {
        if (!roots_)
            GTEST_SKIP() << "no shared fixtures at " << Prefix.toStdString();
    }
    // Most callers dereference the result at once, so the path they pass must exist in the fixture
    // prefix.
    static std::shared_ptr<Key> at(Root root, const QString& path) {
        return findKeyPath(rootOf(*roots_, root), path);
    }
    static std::shared_ptr<Key> machine(const QString& path) {
        return at(Root::LocalMachine, path);
    }

    static Roots* roots_;
    static QStringList* warnings_;
};
Roots* RealPrefix::roots_ = nullptr;
QStringList* RealPrefix::warnings_ = nullptr;

TEST_F(RealPrefix, ReadsWithoutWarnings) {
    EXPECT_TRUE(warnings_->isEmpty()) << warnings_->join('\n').toStdString();
}

TEST_F(RealPrefix, EveryNamedKeyAndItsParentsOnce) {
    // Distinct keys, counted independently from the files' "[...]" lines and their parents.
    for (const auto& [file, expected] : {std::pair{"system.reg", 9312u}, std::pair{"user.reg", 73u},
                                         std::pair{"userdef.reg", 8u}}) {
        // Loads each file by itself rather than through openPrefix, so the count is of the file's
        // own tree, before any mapping onto roots.
        auto loaded = wine::detail::loadWineFile(mapFile(Prefix + "/" + file), file, {});
        auto& tree = *loaded.tree;
        std::size_t count = 0;
        // A stack of refs still to visit, begun with the root, so each expected number counts the
        // root as one key. Every ref popped adds one and pushes its children; a key listed twice
        // or left out therefore changes the total, while the order of the walk does not matter.
        std::vector<wine::detail::Ref> pending{tree.root()};
        while (!pending.empty()) {
            const auto ref = pending.back();
            pending.pop_back();
            ++count;
            for (std::size_t i = 0; i < tree.childCount(ref); ++i)
                pending.push_back(tree.child(ref, i));
        }
        EXPECT_EQ(count, expected) << file;
    }
}

TEST_F(RealPrefix, KeyAndValueCounts) {
    EXPECT_EQ(subkeyNames(*rootOf(*roots_, Root::LocalMachine)),
              QStringList({"Software", "System"}));
    EXPECT_EQ(machine("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")->valueCount(), 26u);
    EXPECT_EQ(at(Root::CurrentUser, "Control Panel\\International")->valueCount(), 41u);
    EXPECT_EQ(subkeyNames(*at(Root::CurrentUser, "Control Panel\\International")),
              QStringList(
                  {"Geo", QString::fromUtf8("\xf0\x9f\x8c\x8e\xf0\x9f\x8c\x8f\xf0\x9f\x8c\x8d")}));
}

TEST_F(RealPrefix, AValueOfEachSyntax) {
    auto version = machine("Software\\Microsoft\\Windows NT\\CurrentVersion");
    EXPECT_EQ(valueAt(*version, "CurrentBuild")->type, regtype::Sz);
    EXPECT_EQ(valueAt(*version, "CurrentBuild")->data, utf16z("7601"));
    // Data is compared as stored bytes, lowest first: read as a little-endian 32-bit number these
    // four are 0x4be5019a.
    EXPECT_EQ(valueAt(*version, "InstallDate")->data, QByteArray("\x9a\x01\xe5\x4b", 4));
    EXPECT_EQ(valueAt(*version, "DigitalProductId")->type, regtype::Binary);
    EXPECT_EQ(valueAt(*version, "DigitalProductId")->data.size(), 164);

    auto icon =
        machine("Software\\Classes\\CLSID\\{25336920-03F9-11CF-8FD0-00AA00686F13}\\DefaultIcon");
    EXPECT_EQ(valueAt(*icon, "")->type, regtype::ExpandSz);
    EXPECT_EQ(valueAt(*icon, "")->data,
              utf16z("C:\\Program Files\\Internet Explorer\\iexplore.exe,1"));

    auto crypt = machine(
        "Software\\Microsoft\\Cryptography\\OID\\EncodingType 1\\CertDllVerifyRevocation\\DEFAULT");
    EXPECT_EQ(valueAt(*crypt, "Dll")->type, regtype::MultiSz);
    EXPECT_EQ(valueAt(*crypt, "Dll")->data, utf16z(QStringLiteral("cryptnet.dll") + QChar(0)));

    auto bus = machine("System\\CurrentControlSet\\Enum\\ROOT\\WINE\\WINEBUS");
    EXPECT_EQ(valueAt(*bus, "HardwareId")->type, regtype::MultiSz);
    // Given as raw bytes so that the comparison is exact: a reader that trimmed, added or moved a
    // terminator would fail here.
    EXPECT_EQ(
        valueAt(*bus, "HardwareId")->data,
        QByteArray::fromHex("72006f006f0074005c00770069006e0065006200750073000000000043003a005c00"
                            "770069006e0064006f00770073005c0069006e006600"));

    auto property = machine("System\\CurrentControlSet\\Enum\\DISPLAY\\Default_Monitor\\0000&0000\\"
                            "Properties\\{233a9ef3-afc4-4abd-b564-c32f21f1535b}\\0003");
    // This type is none of the small standard numbers and has its top bits set, so it shows that a
    // type passes through at its full 32 bits.
    EXPECT_EQ(valueAt(*property, "")->type, 0xffff1003u);
    EXPECT_EQ(valueAt(*property, "")->data.size(), 16);
}

TEST_F(RealPrefix, LinksShowTheirTargets) {
    const auto zones =
        subkeyNames(*machine("Software\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones"));
    // Guards the comparison below, which two empty lists would also pass.
    EXPECT_GT(zones.size(), 100);
    EXPECT_EQ(subkeyNames(*machine("Software\\Microsoft\\Windows\\CurrentVersion\\Time Zones")),
              zones);
    const auto appIds = subkeyNames(*machine("Software\\Classes\\AppID"));
    // The same guard: an unresolved link and an empty target would otherwise look equal.
    EXPECT_FALSE(appIds.isEmpty());
    EXPECT_EQ(subkeyNames(*machine("Software\\Classes\\Wow6432Node\\AppId")), appIds);
    // The link key's own SymbolicLinkValue is not shown; the target's values are.
    EXPECT_EQ(valueNames(*machine("Software\\Classes\\Wow6432Node\\AppId")),
              valueNames(*machine("Software\\Classes\\AppID")));
}

TEST_F(RealPrefix, RootsMappedAsWineDoes) {
    EXPECT_EQ(subkeyNames(*rootOf(*roots_, Root::ClassesRoot)),
              subkeyNames(*machine("Software\\Classes")));
    EXPECT_TRUE(at(Root::CurrentConfig, "Software\\Fonts"));
    EXPECT_EQ(subkeyNames(*rootOf(*roots_, Root::Users)),
              QStringList({".Default", "S-1-5-21-0-0-0-1000"}));
    // The current user's file appears in two places, under its own name in Users and as
    // CurrentUser, and both must show the same values.
    EXPECT_EQ(valueNames(*at(Root::Users, "S-1-5-21-0-0-0-1000\\Environment")),
              valueNames(*at(Root::CurrentUser, "Environment")));
    EXPECT_TRUE(
        at(Root::Users,
           ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    // These roots have no content in a prefix, yet rootOf must still give a key for them, as the
    // result is dereferenced.
    for (Root empty : {Root::PerformanceData, Root::DynData}) {
        EXPECT_EQ(rootOf(*roots_, empty)->subkeyCount(), 0u);
        EXPECT_EQ(rootOf(*roots_, empty)->valueCount(), 0u);
    }
}

// Returns void because a fatal assertion needs it; a failed open ends this helper but not the test
// that called it. The file is closed, and so flushed, on return, before the prefix is opened.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder that opens as no prefix, told by system.reg's path and the reason after it.
struct NoPrefixCase {
    const char* label;
    bool systemRegIsAFolder; // else it is missing
    // Matched as the start of what follows the path. The folder case asks just for ": ", as its
    // full wording is checked by UnusableSystemReg.
    const char* reason;
};

const NoPrefixCase noPrefixCases[] = {
    {"without system.reg", false, ": missing"},
    {"system.reg unreadable", true, ": "},
};

class NoPrefix : public ::testing::TestWithParam<NoPrefixCase> {};

TEST_P(NoPrefix, NamesSystemReg) {
    QTemporaryDir dir;
    if (GetParam().systemRegIsAFolder) {
        ASSERT_TRUE(QDir(dir.path()).mkdir("system.reg"));
    }
    try {
        wine::openPrefix(dir.path(), {});
        // Reached when openPrefix returns normally; a SourceError jumps past it into the handler.
        FAIL() << "no error";
    } catch (const SourceError& error) {
        EXPECT_TRUE(
            QString(error.what()).startsWith(dir.filePath("system.reg") + GetParam().reason))
            << error.what();
    }
}

// GoogleTest allows no spaces or dots in a case's name, so labels pass through testName.
INSTANTIATE_TEST_SUITE_P(Cases, NoPrefix, ::testing::ValuesIn(noPrefixCases),
                         [](const auto& info) { return testName(info.param.label); });

TEST(WinePrefix, MissingUserFilesLeaveTheirRootsEmpty) {
    QTemporaryDir dir;
    // Four backslashes in the source are two in the file, where a pair stands for one separator:
    // the key is Software\Classes\.txt.
    write(dir.filePath("system.reg"),
          "WINE REGISTRY Version 2\n[Software\\\\Classes\\\\.txt]\n@=\"txtfile\"\n");
    QStringList warnings;
    Roots roots = wine::openPrefix(dir.path(), [&](const QString& w) { warnings << w; });
    // One warning each for user.reg and userdef.reg. The current configuration's key is missing
    // from system.reg too, but that root is just empty and adds no warning.
    EXPECT_EQ(warnings.size(), 2);
    EXPECT_EQ(rootOf(roots, Root::CurrentUser)->subkeyCount(), 0u);
    EXPECT_EQ(rootOf(roots, Root::Users)->subkeyCount(), 0u);
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::ClassesRoot)), QStringList({".txt"}));
    EXPECT_EQ(rootOf(roots, Root::CurrentConfig)->subkeyCount(), 0u);
}

TEST(WinePrefix, AUserFileNamingNoUserStillShowsAsCurrentUser) {
    QTemporaryDir dir;
    write(dir.filePath("system.reg"), "WINE REGISTRY Version 2\n");
    // The path in this header lacks the leading REGISTRY that the other tests write, so no user
    // name can be taken from it. The keys must still show under CurrentUser, with a warning.
    write(dir.filePath("user.reg"), "WINE REGISTRY Version 2\n;; All keys relative to "
                                    "\\\\User\\\\S-1-5-21-1\n[Console]\n\"Size\"=dword:00000001\n");
    QStringList warnings;
    Roots roots = wine::openPrefix(dir.path(), [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.join('\n').contains("names no user")) << warnings.join('\n').toStdString();
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::CurrentUser)), QStringList({"Console"}));
    EXPECT_EQ(valueNames(*findKeyPath(rootOf(roots, Root::CurrentUser), "Console")),
              QStringList({"Size"}));
}

TEST(WinePrefix, CurrentConfigThroughALinkedControlSet) {
    QTemporaryDir dir;
    const QString target = QStringLiteral("\\Registry\\Machine\\System\\ControlSet001");
    // Qualified in full because the variable being declared already hides the function of the same
    // name in its own initializer.
    const QByteArray utf16 = quernix::testing::utf16(target);
    // The font key is stored under ControlSet001 alone, and CurrentControlSet is a link to it, so
    // CurrentConfig can find LogPixels just by following the link. The target is written as a
    // comma-separated hex value, so bytes 5c 00 become "5c,00".
    write(dir.filePath("system.reg"),
          "WINE REGISTRY Version 2\n"
          "[System\\\\ControlSet001\\\\Hardware "
          "Profiles\\\\Current\\\\Software\\\\Fonts]\n\"LogPixels\"=dword:00000060\n"
          "[System\\\\CurrentControlSet]\n#link\n\"SymbolicLinkValue\"=hex(6):" +
              utf16.toHex(',') + "\n");
    write(dir.filePath("user.reg"), "WINE REGISTRY Version 2\n;; All keys relative to "
                                    "REGISTRY\\\\User\\\\S-1-5-21-1-2-3-1001\n[Console]\n");
    write(dir.filePath("userdef.reg"), "WINE REGISTRY Version 2\n;; All keys relative to "
                                       "REGISTRY\\\\User\\\\.Default\n[Console]\n");
    Roots roots = wine::openPrefix(dir.path(), {});
    EXPECT_EQ(valueNames(*findKeyPath(rootOf(roots, Root::CurrentConfig), "Software\\Fonts")),
              QStringList({"LogPixels"}));
    // The lists are compared in order, so this fixes the order of the names as well as the names
    // themselves.
    EXPECT_EQ(subkeyNames(*rootOf(roots, Root::Users)),
              QStringList({".Default", "S-1-5-21-1-2-3-1001"}));
}

// A file of a prefix that cannot serve, made as the label says, and the reason given for it.
struct UnusableFile {
    // Also the switch that makeUnusable and asUserItIsMadeFor compare against: a label changed
    // here but not there would match no branch, and no file would be made.
    const char* label;
    const char* reason;
};

// Nothing may exist at the path yet, since making a folder, a pipe or a link fails on an existing
// name. The pipe has no writer, so a reader that opened it in the ordinary blocking way would hang
// instead of giving a reason. The dangling link points at a name that is not created.
void makeUnusable(const QString& path, QByteArrayView label) {
    if (label == "folder")
        ASSERT_TRUE(QDir().mkdir(path));
    else if (label == "named pipe")
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (label == "dangling link")
        ASSERT_TRUE(QFile::link(path + ".gone", path));
    else if (label == "not a Wine file")
        write(path, "REGEDIT4\n");
    else if (label == "unreadable") {
        // The header is a valid one, so permission is the sole reason left for refusing the file.
        // It has to be written before the permissions are taken away.
        write(path, "WINE REGISTRY Version 2\n");
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
}

// Shared by both suites below, so each reason must read the same whether it arrives in an
// exception or in a warning, straight after the path and ": ".
const auto UnusableFiles =
    ::testing::Values(UnusableFile{"folder", "a folder, not a regular file"},
                      UnusableFile{"named pipe", "a named pipe, not a regular file"},
                      UnusableFile{"dangling link", "cannot be read: no such file or folder"},
                      UnusableFile{"not a Wine file", "not a Wine registry file"},
                      UnusableFile{"unreadable", "cannot be read: permission denied"});

// An unreadable file is only unreadable to a user other than root.
void asUserItIsMadeFor(const UnusableFile& file, const std::function<void()>& body) {
    // The view makes this a comparison of characters; two plain char pointers would compare
    // addresses.
    if (QByteArrayView(file.label) == "unreadable")
        quernix::testing::asUnprivilegedUser(body);
    else
        body();
}

class UnusableSystemReg : public ::testing::TestWithParam<UnusableFile> {};

// Only system.reg makes a prefix; without it nothing is shown, and the error says what it is.
TEST_P(UnusableSystemReg, RefusesThePrefixSayingWhy) {
    const UnusableFile& file = GetParam();
    // The folder is created inside the body, so it is made, read and removed by whichever user the
    // body runs as.
    asUserItIsMadeFor(file, [&] {
        QTemporaryDir dir;
        const QString path = dir.filePath("system.reg");
        makeUnusable(path, file.label);
        try {
            wine::openPrefix(dir.path(), {});
            FAIL() << "no error";
        } catch (const SourceError& error) {
            EXPECT_TRUE(QString(error.what()).startsWith(path + ": " + file.reason))
                << error.what();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableSystemReg, UnusableFiles,
                         [](const auto& info) { return testName(info.param.label); });

// Each case pairs a file name with a way of being unusable: two files by five ways gives ten
// cases.
class UnusableUserFile : public ::testing::TestWithParam<std::tuple<const char*, UnusableFile>> {};

// A user file that cannot serve is like a missing one: its roots stay empty, with a warning
// naming it and the reason, and the rest of the prefix shows.
TEST_P(UnusableUserFile, LeavesItsRootsEmptyWithAWarning) {
    // Named apart: a lambda cannot capture a structured binding before C++20 compilers catch up.
    const char* const name = std::get<0>(GetParam());
    const UnusableFile& file = std::get<1>(GetParam());
    asUserItIsMadeFor(file, [&] {
        QTemporaryDir dir;
        write(dir.filePath("system.reg"),
              "WINE REGISTRY Version 2\n[Software\\\\Classes\\\\.txt]\n@=\"txtfile\"\n");
        write(dir.filePath("user.reg"), "WINE REGISTRY Version 2\n;; All keys relative to "
                                        "REGISTRY\\\\User\\\\S-1-5-21-1\n[Environment]\n");
        // Written without a line naming its user, yet its keys are expected under .Default when
        // user.reg is the broken file.
        write(dir.filePath("userdef.reg"), "WINE REGISTRY Version 2\n[Control Panel]\n");
        const QString path = dir.filePath(name);
        // Both user files are first written whole, then the one under test is cleared away so that
        // makeUnusable finds the path free. The other stays good, which is why exactly one warning
        // is expected.
        QFile::remove(path);
        makeUnusable(path, file.label);
        QStringList warnings;
        Roots roots = wine::openPrefix(dir.path(), [&](const QString& w) { warnings << w; });

        // Fatal, because the next checks index the first warning.
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        EXPECT_TRUE(warnings[0].startsWith(path + ": " + file.reason)) << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].endsWith(" left empty")) << warnings[0].toStdString();
        EXPECT_EQ(subkeyNames(*rootOf(roots, Root::ClassesRoot)), QStringList({".txt"}));
        // With user.reg broken, CurrentUser is empty and Users keeps .Default; with userdef.reg
        // broken, CurrentUser shows Environment and Users keeps S-1-5-21-1.
        const bool user = QByteArrayView(name) == "user.reg";
        EXPECT_EQ(subkeyNames(*rootOf(roots, Root::CurrentUser)),
                  user ? QStringList() : QStringList({"Environment"}));
        EXPECT_EQ(subkeyNames(*rootOf(roots, Root::Users)),
                  user ? QStringList({".Default"}) : QStringList({"S-1-5-21-1"}));
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableUserFile,
                         ::testing::Combine(::testing::Values("user.reg", "userdef.reg"),
                                            UnusableFiles),
                         [](const auto& info) {
                             // Both parts are needed for a unique name, since each label occurs
                             // once with each file.
                             return testName(std::get<0>(info.param)) + "_" +
                                    testName(std::get<1>(info.param).label);
                         });

} // namespace
