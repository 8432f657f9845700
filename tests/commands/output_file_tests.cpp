// The commands' -o FILE: never a file that a source reads, and written to each kind of target
// as what it is (a device or a named pipe straight, a link at the file it names).
#include "tests/support/hive_writer.h"
#include "tests/support/log_writer.h"
#include "tests/support/shell_run.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix {
namespace {

using testing::ShellRun;
using testing::TreeKey;

// Runs export and diff with -o and checks which targets are refused and how the others are
// written. One test fills a folder with hives, logs, an export, a Wine prefix and an installation,
// then aims the output at files those sources read. The other makes the target a file, link, pipe,
// folder or device and looks at where the exported bytes arrive. Both take a snapshot of the
// folder before and after the command, so a changed source, a replaced node or a leftover
// temporary file shows as a difference.
ShellRun runShell(const QString& dir, const QString& command) {
    return testing::runShell(dir, QStringLiteral(QUERNIX_PROGRAM), command);
}

QByteArray hiveWith(const TreeKey& root) {
    return testing::writeHive(root).bytes;
}

// A hive whose first log is due to be applied, and a second log.
void writeDirtyHive(const QString& path) {
    // The hive's two states differ by the key Added. The file gets the older state and the log
    // carries the pages that lead to the newer one.
    QByteArray before = hiveWith({u"ROOT"_qs, {}, {}});
    const QByteArray after = hiveWith({u"ROOT"_qs, {{u"Added"_qs, {}, {}}}, {}});
    // Differing sequence numbers, 11 and 10, mark the hive as dirty. Equal ones would mean there
    // is nothing to recover.
    testing::putU32(before, 0x04, 11);
    testing::putU32(before, 0x08, 10);
    // The checksum covers the sequence numbers just changed, so it has to be renewed after them,
    // and before the header is used for the logs.
    testing::fixChecksum(before);
    // The entry carries number 10, the hive's second sequence number, so replay starts with it.
    // Its size is that of the bins alone: the file without its 4,096-byte base block.
    const std::vector<testing::WrittenLogEntry> entries{
        {10, std::uint32_t(after.size() - 4096), testing::changedPages(before, after)}};
    testing::writeFile(path, before);
    testing::writeFile(path + u".LOG1"_qs, testing::writeNewLog(before, 10, entries));
    // Has no entries, so it adds nothing to the hive, but it is still one of the hive's files and
    // must be protected from being overwritten.
    testing::writeFile(path + u".LOG2"_qs, testing::writeNewLog(before, 9, {}));
}

// In `dir`: hive (with hive.LOG1 and hive.LOG2), old.reg, the Wine prefix wine/ and the Windows
// installation win/, whose ProfileList names a profile outside Users/.
void writeSources(const QString& dir) {
    const auto at = [&](const char* path) { return dir + u'/' + QString::fromUtf8(path); };
    writeDirtyHive(at("hive"));
    testing::writeFile(at("old.reg"), "Windows Registry Editor Version 5.00\r\n\r\n"
                                      "[HKEY_CURRENT_USER\\Software\\Old]\r\n\"v\"=\"1\"\r\n");
    testing::writeFile(at("wine/system.reg"),
                       testing::wineFile(u"Software\\W"_qs, u"v"_qs, u"1"_qs));
    testing::writeFile(at("wine/user.reg"),
                       testing::wineFile(u"Software\\U"_qs, u"v"_qs, u"1"_qs, true));
    testing::writeFile(at("wine/userdef.reg"),
                       testing::wineFile(u"Software\\D"_qs, u"v"_qs, u"1"_qs, true));
    // The profile list names carol alone. Her hive lies outside Users/, so it can be found just
    // through this path, whereas bob's, which the list lacks, has to be found by looking in
    // Users/.
    const TreeKey profile{u"S-1-5-21-1-2-3-1001"_qs,
                          {},
                          {{u"ProfileImagePath"_qs, regtype::ExpandSz,
                            testing::utf16z(u"C:\\Documents and Settings\\carol"_qs)}}};
    const TreeKey software{u"ROOT"_qs,
                           {{u"Microsoft"_qs,
                             {{u"Windows NT"_qs,
                               {{u"CurrentVersion"_qs, {{u"ProfileList"_qs, {profile}, {}}}, {}}},
                               {}}},
                             {}}},
                           {}};
    testing::writeFile(at("win/Windows/System32/config/SOFTWARE"), hiveWith(software));
    testing::writeFile(at("win/Windows/System32/config/SYSTEM"), hiveWith({u"ROOT"_qs, {}, {}}));
    // Written dirty so that the installation too has a hive with logs, which the DEFAULT.LOG1 case
    // aims at.
    writeDirtyHive(at("win/Windows/System32/config/DEFAULT"));
    testing::writeFile(at("win/Users/bob/NTUSER.DAT"), hiveWith({u"ROOT"_qs, {}, {}}));
    testing::writeFile(at("win/Users/bob/AppData/Local/Microsoft/Windows/UsrClass.dat"),
                       hiveWith({u"ROOT"_qs, {}, {}}));
    testing::writeFile(at("win/Documents and Settings/carol/NTUSER.DAT"),
                       hiveWith({u"ROOT"_qs, {}, {}}));
}

// Every entry below `dir`, as its kind and, for a regular file, its bytes' hash.
std::map<QString, QByteArray> snapshot(const QString& dir) {
    std::map<QString, QByteArray> entries;
    // Hidden is needed to see temporary files whose names begin with a dot, and System to see
    // pipes, devices and links that lead nowhere. Without them such entries would be missing from
    // both snapshots and go unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // Keeps the kind of entry and drops the permission bits, which are not compared.
        QByteArray state = QByteArray::number(info.st_mode & S_IFMT);
        // Just regular files are opened. Opening a named pipe for reading could wait for a writer
        // that never comes.
        if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                state += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
        }
        // The key is the path relative to the folder; the extra 1 skips the slash.
        entries[path.mid(dir.size() + 1)] = state;
    }
    return entries;
}

struct OverSourceCase {
    const char* label;
    const char* command; // run in the folder writeSources fills; $Q is the program
    const char* refused; // the file named as read, or nullptr when the output is no such file
};

// The same file is reached by its plain name, its whole path, a symbolic link and a hard link. The
// hard link has a path of its own that leads to no other name, so comparing paths would not reveal
// it. The last case is allowed, and removes its output itself so that the folder ends as it began;
// && keeps a failed export from being hidden by rm.
const OverSourceCase overSourceCases[] = {
    {"the hive itself", "$Q export -o hive hive", "hive"},
    {"the hive's first log", "$Q export -o hive.LOG1 hive", "hive.LOG1"},
    {"the hive's second log", "$Q export -o hive.LOG2 hive", "hive.LOG2"},
    {"a log of a hive shown without logs", "$Q export --no-logs -o hive.LOG1 hive", "hive.LOG1"},
    {"the hive by its whole path", "$Q export -o \"$PWD/hive\" hive", "hive"},
    {"a link to the log", "ln -s hive.LOG1 link; $Q export -o link hive", "hive.LOG1"},
    {"a hard link to the hive", "ln hive hard; $Q export -o hard hive", "hive"},
    {"an export", "$Q export -o old.reg old.reg", "old.reg"},
    {"the second of two sources", "$Q export -o hive.LOG2 old.reg hive", "hive.LOG2"},
    {"a Wine prefix's system.reg", "$Q export -o wine/system.reg wine", "system.reg"},
    {"a Wine prefix's user.reg", "$Q export -o wine/user.reg wine", "user.reg"},
    {"a Wine prefix's userdef.reg", "$Q export -o wine/userdef.reg wine", "userdef.reg"},
    {"the default Wine prefix's file", "WINEPREFIX=$PWD/wine $Q export -o wine/system.reg",
     "system.reg"},
    {"an installation's machine hive", "$Q export -o win/Windows/System32/config/SOFTWARE win",
     "SOFTWARE"},
    {"an installation's hive's log", "$Q export -o win/Windows/System32/config/DEFAULT.LOG1 win",
     "DEFAULT.LOG1"},
    {"a user's hive", "$Q export -o win/Users/bob/NTUSER.DAT win", "NTUSER.DAT"},
    {"a user's classes hive",
     "$Q export -o win/Users/bob/AppData/Local/Microsoft/Windows/UsrClass.dat win", "UsrClass.dat"},
    {"the hive of a profile only the profile list names",
     "$Q export -o 'win/Documents and Settings/carol/NTUSER.DAT' win", "carol/NTUSER.DAT"},
    {"the new side of a diff", "$Q diff -o hive old.reg hive", "hive"},
    {"the old side's log in a diff", "$Q diff -o hive.LOG1 hive old.reg", "hive.LOG1"},
    {"a file of an installation that no source reads",
     "$Q export -o win/Users/bob/out.reg win && rm win/Users/bob/out.reg", nullptr},
};

// gtest calls this to print a case. Without it, a failure would show the struct as raw bytes.
void PrintTo(const OverSourceCase& c, std::ostream* out) {
    *out << c.label;
}

class OutputOverSource : public ::testing::TestWithParam<OverSourceCase> {};

TEST_P(OutputOverSource, IsRefusedBeforeAnythingIsWritten) {
    const OverSourceCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeSources(dir.path());
    const auto before = snapshot(dir.path());
    const ShellRun ran = runShell(dir.path(), QString::fromUtf8(c.command));
    auto after = snapshot(dir.path());
    // The link cases make these two names as part of their own command, after the first snapshot,
    // so they are taken out before comparing.
    std::erase_if(
        after, [](const auto& entry) { return entry.first == u"link" || entry.first == u"hard"; });
    EXPECT_EQ(after, before);
    // Without a refused file the command must succeed, and the checks of the error message do not
    // apply.
    if (!c.refused) {
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        return;
    }
    EXPECT_EQ(ran.status, 2) << ran.err.toStdString();
    // The name is directly followed by the reason, so it must end the path that is reported. That
    // is how carol/NTUSER.DAT is told from bob's hive of the same file name.
    EXPECT_TRUE(ran.err.contains(QByteArray(c.refused) + ", which the source"))
        << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains("nothing is written")) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputOverSource, ::testing::ValuesIn(overSourceCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

struct TargetCase {
    const char* label;
    const char* setup;    // makes `out`, and whatever it leads to, in an empty folder
    const char* run;      // with $EXPORT the command that exports source.reg to -o out
    // When set, that file's bytes are compared and it is left out of the snapshots. With nullptr,
    // the whole folder must stay as the setup made it.
    const char* receives; // the file holding the export afterwards, or nullptr
    int status;
    const char* err; // a part of standard error, or nullptr
    bool needsRoot;  // mknod
};

// For the named pipe, cat starts in the background first, since opening a pipe for writing waits
// for a reader. The wait lets got fill up, and exit $s passes on the export's status rather than
// cat's. In the case that writes through a link to standard output, pipefail does the same for the
// pipeline.
const TargetCase targetCases[] = {
    {"a new file", "", "$EXPORT", "out", 0, nullptr, false},
    {"an existing file", "echo old > out", "$EXPORT", "out", 0, nullptr, false},
    {"a link to a file", "echo old > real; ln -s real out", "$EXPORT", "real", 0, nullptr, false},
    {"a link to a link into another folder",
     "mkdir d; echo old > d/real; ln -s d/real next; ln -s next out", "$EXPORT", "d/real", 0,
     nullptr, false},
    {"a link to no file yet", "mkdir d; ln -s d/made out", "$EXPORT", "d/made", 0, nullptr, false},
    {"a link to a link to itself", "ln -s out out", "$EXPORT", nullptr, 2,
     "Too many levels of symbolic links", false},
    {"a named pipe", "mkfifo out", "cat out > got & c=$!; $EXPORT; s=$?; wait $c; exit $s", "got",
     0, nullptr, false},
    {"a link to standard output, as /dev/stdout is", "ln -s /proc/self/fd/1 out",
     "set -o pipefail; $EXPORT | cat > got", "got", 0, nullptr, false},
    {"a folder", "mkdir out", "$EXPORT", nullptr, 2, "it is a folder", false},
    {"a device that takes everything, as /dev/null", "mknod out c 1 3", "$EXPORT", nullptr, 0,
     nullptr, true},
    {"a device that is full, as /dev/full", "mknod out c 1 7", "$EXPORT", nullptr, 2,
     "cannot write out: No space left on device", true},
    {"a link to a device", "mknod null c 1 3; ln -s null out", "$EXPORT", nullptr, 0, nullptr,
     true},
    {"a block device", "mknod out b 7 0", "$EXPORT", nullptr, 2, "it is a block device", true},
};

void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.label;
}

class OutputTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(OutputTarget, IsWrittenAsWhatItIs) {
    const TargetCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "making a device node takes root";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target has a folder to itself, so source.reg stays out of the snapshots.
    const QString work = dir.filePath(u"work"_qs);
    testing::writeFile(dir.filePath(u"source.reg"_qs),
                       "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Exported]\r\n\"v\"=\"1\"\r\n");
    // An export to standard output supplies the expected bytes, so -o must give exactly what would
    // be printed.
    const ShellRun expected = runShell(dir.path(), u"$Q export --utf8 source.reg"_qs);
    ASSERT_EQ(expected.status, 0);
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_EQ(runShell(work, QString::fromUtf8(c.setup)).status, 0);
    // Taken after the setup, so the links, pipes and devices it made are part of what must not
    // change.
    auto before = snapshot(work);

    // $EXPORT is replaced in the text here, while $Q is left for the shell run to resolve. The
    // source is named from inside the work folder, hence the ../ before it.
    const QString run = QString::fromUtf8(c.run).replace(
        u"$EXPORT"_qs, u"$Q export --utf8 -o out ../source.reg"_qs);
    const ShellRun ran = runShell(work, run);
    EXPECT_EQ(ran.status, c.status) << ran.err.toStdString();
    if (c.err) {
        EXPECT_TRUE(ran.err.contains(c.err)) << ran.err.toStdString();
    }
    auto after = snapshot(work);
    if (c.receives) {
        QFile received(work + u'/' + QString::fromUtf8(c.receives));
        ASSERT_TRUE(received.open(QIODevice::ReadOnly));
        EXPECT_EQ(received.readAll(), expected.out);
        // The receiving file is meant to change, so it leaves both snapshots. If the command
        // created it, it is absent from the first, and erasing a missing key does nothing.
        before.erase(QString::fromUtf8(c.receives));
        after.erase(QString::fromUtf8(c.receives));
    }
    // Every node stays what it was, and no temporary file is left.
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputTarget, ::testing::ValuesIn(targetCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
