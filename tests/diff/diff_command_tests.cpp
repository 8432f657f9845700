// The built program's diff command: diff's exit statuses, the summary, --key, -o, and output
// that cannot be written; and real sources against themselves and against their own exports.
#include "tests/support/hivex_hive.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

const QString Program = QStringLiteral(QUERNIX_PROGRAM);

constexpr char OldExport[] = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"keep\"=\"k\"\n"
                             "\"change\"=dword:00000001\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Gone\\Below]\n"
                             "[HKEY_CURRENT_USER\\Software\\Grüße]\n\"Größe\"=\"€\"\n";
constexpr char NewExport[] = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"keep\"=\"k\"\n"
                             "\"change\"=dword:00000002\n"
                             "[HKEY_CURRENT_USER\\Software\\GRÜSSE]\n"
                             "[HKEY_CURRENT_USER\\Software\\Grüße]\n\"GRÖßE\"=\"€\"\n";

// More than a pipe holds, so that a reader that stops early is met while writing.
QByteArray largeExport() {
    QByteArray text = "Windows Registry Editor Version 5.00\n";
    for (int key = 0; key < 2000; ++key)
        text += "\n[HKEY_LOCAL_MACHINE\\Bulk\\Key" + QByteArray::number(key) +
                "]\n\"Data\"=hex:" + QByteArray(40, 'a').toHex(',') + "\n";
    return text;
}

struct CommandCase {
    const char* label;
    // Run in a folder holding old.reg, new.reg and large.reg, and the hives Amcache.hve and
    // changed.hve (its key Root changed, both naming Amcache.hve in their base blocks, so that
    // each shows by its file name); $Q is the program.
    const char* command;
    int status;
    const char* out; // all of standard output, or nullptr
    const char* err; // a part of standard error, or nullptr
};

const CommandCase CommandCases[] = {
    {"the same source twice", "$Q diff --utf8 old.reg old.reg", 0,
     "Windows Registry Editor Version 5.00\n",
     "keys 0 added, 0 removed, 0 changed; values 0 added, 0 removed, 0 changed"},
    {"two sources that differ", "$Q diff --utf8 old.reg new.reg", 1,
     "Windows Registry Editor Version 5.00\n\n"
     "[HKEY_CURRENT_USER\\Software\\GRÜSSE]\n\n"
     "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"change\"=dword:00000002\n\n",
     "keys 1 added, 2 removed, 1 changed; values 0 added, 0 removed, 1 changed"},
    {"one key", "$Q diff --utf8 --key 'hklm\\SOFTWARE\\vendor' old.reg new.reg", 1,
     "Windows Registry Editor Version 5.00\n\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"change\"=dword:00000002\n\n",
     "keys 0 added, 0 removed, 1 changed"},
    {"a key only the old source has", "$Q diff --utf8 --key 'HKLM\\Software\\Gone' old.reg new.reg",
     1, "Windows Registry Editor Version 5.00\n\n[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n\n",
     "keys 0 added, 2 removed"},
    {"a key neither source has", "$Q diff --key 'HKCU\\Nowhere' old.reg new.reg", 2, "",
     "no key HKCU\\Nowhere in either source"},
    {"in UTF-16 to a file",
     "$Q diff -o out.reg old.reg new.reg; s=$?; head -c 4 out.reg | od "
     "-An -tx1; exit $s",
     1, " ff fe 57 00\n", nullptr},
    {"a missing source", "$Q diff old.reg missing.reg", 2, "", "missing.reg"},
    {"one source", "$Q diff old.reg", 2, "", "give two sources"},
    {"three sources", "$Q diff old.reg new.reg old.reg", 2, "", "give two sources"},
    {"a wrong option", "$Q diff --bogus old.reg new.reg", 2, "", "bogus"},
    {"help", "$Q diff --help | grep -c 'quernix diff \\[options\\] OLD NEW'", 0, "1\n", nullptr},
    {"through a full disk", "$Q diff old.reg new.reg > /dev/full", 2, "",
     "cannot write standard output: No space left on device"},
    {"through a closed pipe",
     "$Q diff old.reg large.reg | head -c 1 > /dev/null; exit ${PIPESTATUS[0]}", 2, "",
     "the reader closed the pipe"},
    {"to a file that cannot be made", "$Q diff -o nofolder/out.reg old.reg new.reg", 2, "",
     "nofolder/out.reg"},
    {"a hive and its copy named otherwise",
     "cp Amcache.hve Amcache.hve.bak && $Q diff --utf8 Amcache.hve.bak Amcache.hve", 0,
     "Windows Registry Editor Version 5.00\n",
     "keys 0 added, 0 removed, 0 changed; values 0 added, 0 removed, 0 changed"},
    {"two hives at the place of the old one", "$Q diff --utf8 Amcache.hve changed.hve", 1,
     "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Amcache.hve\\Root]\n"
     "\"v\"=\"2\"\n\n[HKEY_LOCAL_MACHINE\\Amcache.hve\\Root\\Added]\n\n",
     "keys 1 added, 0 removed, 1 changed; values 0 added, 0 removed, 1 changed"},
    {"a hive against an export, each at its own place", "$Q diff --utf8 Amcache.hve old.reg", 1,
     nullptr, "keys 6 added, 2 removed"},
    {"in UTF-8 to a .reg file", "$Q diff --utf8 -o undo.reg old.reg new.reg", 1, "",
     "undo.reg: written in UTF-8 (--utf8), which regedit and Wine's regedit read as the ANSI code "
     "page"},
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.label;
}

class DiffCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DiffCommand, RunsAsDiffDoes) {
    const CommandCase& c = GetParam();
    QTemporaryDir dir;
    const std::pair<const char*, QByteArray> files[] = {
        {"old.reg", OldExport}, {"new.reg", NewExport}, {"large.reg", largeExport()}};
    for (const auto& [name, bytes] : files) {
        QFile file(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString amcache = QStringLiteral("\\??\\C:\\Windows\\AppCompat\\Programs\\Amcache.hve");
    testing::writeHivexHive(
        dir.filePath(QStringLiteral("Amcache.hve")), amcache,
        {{QStringLiteral("Root"), {testing::text(QStringLiteral("v"), u"1"_qs)}}});
    testing::writeHivexHive(
        dir.filePath(QStringLiteral("changed.hve")), amcache,
        {{QStringLiteral("Root"), {testing::text(QStringLiteral("v"), u"2"_qs)}},
         {QStringLiteral("Root\\Added"), {}}});
    const testing::ShellRun ran =
        testing::runShell(dir.path(), Program, QString::fromUtf8(c.command));
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    if (c.out) {
        EXPECT_EQ(ran.out.toStdString(), c.out);
    }
    if (c.err) {
        EXPECT_TRUE(ran.err.contains(c.err)) << ran.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DiffCommand, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

QString fixtures() {
    return QStringLiteral(QUERNIX_SHARED_FIXTURES);
}

// The fixture prefix against itself, and against what quernix export makes of it.
TEST(DiffOfRealSources, PrefixAgainstItselfAndItsExport) {
    const QString prefix = fixtures() + QStringLiteral("/wine-prefix");
    if (!QFile::exists(prefix + QStringLiteral("/system.reg")))
        GTEST_SKIP() << "no fixture prefix at " << prefix.toStdString();
    QTemporaryDir dir;
    const QString commands[] = {
        QStringLiteral("$Q diff --utf8 '%1' '%1'").arg(prefix),
        QStringLiteral("$Q export -o out.reg '%1' && $Q diff --utf8 '%1' out.reg").arg(prefix),
    };
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        const testing::ShellRun ran = testing::runShell(dir.path(), Program, command);
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        EXPECT_EQ(ran.out.toStdString(), "Windows Registry Editor Version 5.00\n");
    }
}

// Every fixture hive that opens, against what quernix export makes of it.
TEST(DiffOfRealSources, HiveAgainstItsOwnExport) {
    const QDir hives(fixtures() + QStringLiteral("/hives"));
    if (!hives.exists())
        GTEST_SKIP() << "no fixture hives at " << hives.path().toStdString();
    QTemporaryDir dir;
    int compared = 0;
    for (const QString& name : hives.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".xz")) || name.contains(QLatin1String(".LOG")) ||
            name.endsWith(QLatin1String(".md")))
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString hive = hives.filePath(name);
        const testing::ShellRun exported = testing::runShell(
            dir.path(), Program, QStringLiteral("$Q export -o out.reg '%1' 2>/dev/null").arg(hive));
        if (exported.status != 0)
            continue; // not a hive this reader opens
        const testing::ShellRun ran = testing::runShell(
            dir.path(), Program, QStringLiteral("$Q diff '%1' out.reg").arg(hive));
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

class HivexregeditExport : public ::testing::TestWithParam<const char*> {};

// hivexregedit writes a hive's root as [PREFIX\], its values below it: read as the key itself,
// every value of the root and below it is there, and nothing is warned about.
TEST_P(HivexregeditExport, ReadsAsTheHiveItself) {
    const QString hive = fixtures() + QStringLiteral("/hives/") + QLatin1String(GetParam());
    if (!QFile::exists(hive))
        GTEST_SKIP() << "no fixture hive at " << hive.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("hivexregedit")).isEmpty())
        GTEST_SKIP() << "hivexregedit is not installed (scripts/deps.sh --tests installs it)";
    QTemporaryDir dir;
    const testing::ShellRun ran = testing::runShell(
        dir.path(), Program,
        QStringLiteral("hivexregedit --export --prefix 'HKEY_LOCAL_MACHINE\\%1' '%2' '\\' "
                       "> hivex.reg 2> hivex.err && $Q diff --utf8 '%2' hivex.reg")
            .arg(QLatin1String(GetParam()), hive));
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    EXPECT_EQ(ran.out.toStdString(), "Windows Registry Editor Version 5.00\n");
    EXPECT_EQ(ran.err.toStdString(), "quernix diff: keys 0 added, 0 removed, 0 changed; values 0 "
                                     "added, 0 removed, 0 changed\n");
}

// Hives that show at HKEY_LOCAL_MACHINE\<file name>: one whose root holds values, and others
// whose names and data hivexregedit writes in its own ways.
INSTANTIATE_TEST_SUITE_P(Fixtures, HivexregeditExport,
                         ::testing::Values("pyreg-root-values-only", "pyreg-unicode-names",
                                           "yarp-multisz", "real-elam-win11-01"),
                         [](const auto& info) { return testing::testName(info.param); });

// Hostile Wine files (a link back up to its parent, a key 3,000 names deep, ...), each as a
// prefix compared with itself: no difference, no hang.
TEST(DiffOfRealSources, HostilePrefixAgainstItself) {
    const QDir regressions(QStringLiteral(QUERNIX_WINE_REGRESSIONS));
    int compared = 0;
    for (const QString& name : regressions.entryList(QDir::Files)) {
        if (name.endsWith(QLatin1String(".md")))
            continue;
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir prefix;
        ASSERT_TRUE(QFile::copy(regressions.filePath(name), prefix.filePath("system.reg")));
        const testing::ShellRun ran = testing::runShell(
            prefix.path(), Program, QStringLiteral("$Q diff . . > /dev/null"), 20000);
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace quernix
