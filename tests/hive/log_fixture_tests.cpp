// Transaction-log replay on the real dirty hives beside the checkout (skipped without them):
// every real log reads whole, Windows' own recoveries come out key for key, and each real dirty
// hive replays without damage.
#include "registry/control/registry_control.h"
#include "registry/dispatch/variant.h"
#include "registry/hive/hive_file.h"
#include "registry/hive/transaction_log.h"
#include "registry/model/roots.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/fixture_files.h"
#include "tests/support/key_dump.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace quernix::hive {
namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test run on. It goes first in a test body, before a fixture
// is touched.
#define SKIP_WITHOUT_FIXTURES()                                                                    \
    if (!testing::sharedHives().exists())                                                          \
    GTEST_SKIP() << "no shared fixtures at " << QUERNIX_SHARED_FIXTURES

// The folder is made on the first call, shared by the tests of this run and removed when the
// static object is destroyed at exit. Tests that place the same fixture therefore use the same
// path.
QDir scratch() {
    static QTemporaryDir dir;
    return QDir(dir.path());
}

// A fixture file as a plain file in this run's scratch folder.
QString scratchCopy(const QString& name) {
    // Dropping three characters removes ".xz": dirty-system-win10.LOG1.xz is placed as
    // dirty-system-win10.LOG1. If placing fails the result is an empty path, not an error, so the
    // caller's own checks have to catch it.
    const QString target =
        scratch().filePath(name.endsWith(QStringLiteral(".xz")) ? name.chopped(3) : name);
    return testing::placeFixture(name, target) ? target : QString();
}

// The hive `name` (without .xz) in the scratch folder, with its logs beside it.
QString hiveWithLogs(const QString& name) {
    return testing::placeHiveWithLogs(name, scratch());
}

struct Opened {
    OpenedHive hive;
    QStringList warnings;
};

Opened openWith(const QString& path, Logs logs) {
    Opened opened;
    opened.hive = openFile(
        path, [&](const QString& w) { opened.warnings << w; }, logs);
    return opened;
}

// Every key as its KeyPath and every value as "path : name = type data", as the control gives
// them to the window.
QStringList dumpThroughControl(const std::shared_ptr<Key>& root) {
    // Whatever hive is passed in is hung under LocalMachine, so the paths of two dumps start alike
    // and the lists can be compared line by line.
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = root;
    RegistryControl control(std::move(roots));
    QStringList lines;
    const auto isTrue = [&](DispId id) { return toBool(control.call(id)); };
    testing::walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine),
                      [&](const QString& path) {
                          // The key's line goes in before its values, so a key without values
                          // still appears in the dump.
                          lines << path;
                          // The walk reads the values again after this; it starts them afresh.
                          if (!isTrue(DispId::FirstValue))
                              return;
                          // FirstValue has already moved to the first value, so the body must run
                          // once before NextValue is asked; testing NextValue first would lose
                          // that value.
                          do {
                              lines << QStringLiteral("%1 : %2 = %3 %4")
                                           .arg(path, toText(control.get(DispId::ValueName)),
                                                toText(control.get(DispId::ValueType)),
                                                toText(control.get(DispId::ValueData)));
                          } while (isTrue(DispId::NextValue));
                      });
    return lines;
}

// One log file and the entries it must hold. The range includes both ends and has no holes: 566 to
// 588 stands for 23 entries.
struct LogCase {
    const char* file;
    TransactionLog::Format format;
    std::uint32_t first; // sequence numbers of the entries, in file order
    std::uint32_t last;
};

class RealLog : public ::testing::TestWithParam<LogCase> {};

// Both Marvin32 hashes of every real entry match: the strongest check of our Marvin32.
TEST_P(RealLog, ReadsWholeWithTheirHashesRight) {
    SKIP_WITHOUT_FIXTURES();
    const LogCase& c = GetParam();
    const TransactionLog log = readTransactionLog(scratchCopy(QString::fromLatin1(c.file)));
    EXPECT_EQ(log.format, c.format);
    // The message is evaluated only when the check fails, and then damage holds a value, so it can
    // be dereferenced there.
    EXPECT_FALSE(log.damage.has_value()) << log.damage->reason.toStdString();
    ASSERT_EQ(log.entries.size(), std::size_t(c.last - c.first + 1));
    // Numbers must rise by one from c.first, so in the 229 to 231 case entry 2 carries 231. A hash
    // mismatch shows up as an exception from checkHashes.
    for (std::size_t i = 0; i < log.entries.size(); ++i) {
        EXPECT_EQ(log.entries[i].sequence, c.first + i);
        EXPECT_NO_THROW(checkHashes(log.entries[i])) << "entry " << c.first + i;
    }
}

using F = TransactionLog::Format;
// LOG1 does not always hold the older entries: for real-ntuser-win11-dirty.dat, LOG2 has 238 to
// 240 and LOG1 goes on with 241 and 242. The two logs need not join up either, as 562 and 566 to
// 588 show.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealLog,
    ::testing::Values(LogCase{"yarp-dirty-new.LOG1", F::New, 2, 2},
                      LogCase{"yarp-dirty-new.LOG2", F::New, 3, 5},
                      LogCase{"real-ntuser-win10-dirty.dat.LOG1", F::New, 229, 231},
                      LogCase{"real-ntuser-win10-dirty.dat.LOG2", F::New, 232, 232},
                      LogCase{"real-ntuser-win11-dirty.dat.LOG1", F::New, 241, 242},
                      LogCase{"real-ntuser-win11-dirty.dat.LOG2", F::New, 238, 240},
                      LogCase{"dirty-ntuser-win10-emoji.dat.LOG1.xz", F::New, 566, 588},
                      LogCase{"dirty-ntuser-win10-emoji.dat.LOG2", F::New, 562, 562},
                      LogCase{"dirty-system-win10.LOG1.xz", F::New, 2107, 2110},
                      LogCase{"dirty-system-win10.LOG2.xz", F::New, 2111, 2130},
                      LogCase{"real-default-win10-dirty.LOG1", F::New, 106, 107},
                      LogCase{"real-default-win10-dirty.LOG2", F::New, 108, 110},
                      LogCase{"real-security-win10-02-dirty.LOG1", F::New, 110, 110},
                      LogCase{"real-security-win11-dirty.LOG1", F::New, 115, 115},
                      LogCase{"real-security-win11-dirty.LOG2", F::New, 114, 114},
                      LogCase{"real-usrclass-win10-dirty.dat.LOG1", F::New, 287, 290},
                      LogCase{"real-usrclass-win10-dirty.dat.LOG2", F::New, 291, 300},
                      LogCase{"yarp-dirty-old.LOG1", F::Old, 5, 5},
                      LogCase{"yarp-bad-baseblock.LOG1", F::Old, 5, 5}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, so
        // yarp-dirty-new.LOG1 becomes yarp_dirty_new_LOG1. The results must also stay distinct, so
        // two files may not differ in punctuation alone.
        QString name = QString::fromLatin1(info.param.file);
        return name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"))
            .toStdString();
    });

struct OracleCase {
    const char* dirty;
    const char* recovered;
};

class WindowsRecovery : public ::testing::TestWithParam<OracleCase> {};

// Our replay of the dirty hive is compared with the recovered copy twice: directly through
// dumpTree, and through the control, which also covers how types and data are turned into text.
TEST_P(WindowsRecovery, IsShownKeyForKeyAndValueForValue) {
    SKIP_WITHOUT_FIXTURES();
    const Opened replayed =
        openWith(hiveWithLogs(QString::fromLatin1(GetParam().dirty)), Logs::Apply);
    // The recovered copy is the yardstick, so it is read with logs ignored and nothing but its own
    // bytes counts.
    const Opened windows =
        openWith(scratchCopy(QString::fromLatin1(GetParam().recovered)), Logs::Ignore);
    EXPECT_FALSE(replayed.hive.dirty);
    EXPECT_EQ(testing::dumpTree(replayed.hive.root), testing::dumpTree(windows.hive.root));
    EXPECT_EQ(dumpThroughControl(replayed.hive.root), dumpThroughControl(windows.hive.root));
    // The dirty hive is read once more without its logs and must differ from the yardstick. If it
    // were equal, the two checks above would pass even with a replay that did nothing.
    EXPECT_NE(
        testing::dumpTree(
            openWith(hiveWithLogs(QString::fromLatin1(GetParam().dirty)), Logs::Ignore).hive.root),
        testing::dumpTree(windows.hive.root))
        << "the hive on disk already matches: the test proves nothing";
    // This one is an ASSERT because back() on an empty list is undefined; the test must stop
    // before it.
    ASSERT_FALSE(replayed.warnings.isEmpty());
    EXPECT_TRUE(
        replayed.warnings.back().contains(QStringLiteral("recovered from its transaction logs")))
        << replayed.warnings.join(u'\n').toStdString();
}

// Names come from the position in the list, so the order matters. A third case would be called
// OldFormat as well, and GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, WindowsRecovery,
    ::testing::Values(OracleCase{"yarp-dirty-new", "yarp-dirty-new.recovered-by-windows10"},
                      OracleCase{"yarp-dirty-old", "yarp-dirty-old.recovered-by-windows7"}),
    [](const auto& info) { return info.index == 0 ? "NewFormat" : "OldFormat"; });

// The restoring of the base block is looked for among all the warnings, not just in the last,
// since the replay that follows may add its own.
TEST(BadBaseBlock, IsRestoredFromTheLog) {
    SKIP_WITHOUT_FIXTURES();
    const Opened opened = openWith(hiveWithLogs(QStringLiteral("yarp-bad-baseblock")), Logs::Apply);
    EXPECT_FALSE(opened.hive.dirty);
    EXPECT_TRUE(opened.warnings.join(u'\n').contains(QStringLiteral("restored from")))
        << opened.warnings.join(u'\n').toStdString();
    // It is yarp-dirty-old with five bytes of its base block changed, and the same log.
    EXPECT_EQ(testing::dumpTree(opened.hive.root),
              testing::dumpTree(
                  openWith(scratchCopy(QStringLiteral("yarp-dirty-old.recovered-by-windows7")),
                           Logs::Ignore)
                      .hive.root));
}

// The sequence number is the highest that the hive's two logs reach together, whichever log holds
// it: 242 for real-ntuser-win11-dirty.dat comes from LOG1, as its LOG2 ends at 240.
struct DirtyCase {
    const char* hive;
    std::uint32_t sequence; // where the replay ends
};

class RealDirtyHive : public ::testing::TestWithParam<DirtyCase> {};

// This relies on dumpTree writing " : " between path and name in a value's line and leaving it out
// of a key's line.
bool isKeyLine(const QString& line) {
    return !line.contains(QStringLiteral(" : "));
}

TEST_P(RealDirtyHive, ReplaysWholeWithoutDamageOrFewerKeys) {
    SKIP_WITHOUT_FIXTURES();
    const QString path = hiveWithLogs(QString::fromLatin1(GetParam().hive));
    const Opened replayed = openWith(path, Logs::Apply);
    const Opened onDisk = openWith(path, Logs::Ignore);
    EXPECT_FALSE(replayed.hive.dirty);
    // The hive is opened once more with a list that belongs to the test. It is checked only after
    // dumpTree has walked the keys, so a warning raised during the walk counts as well as those
    // from opening.
    QStringList browsing;
    const auto root = openFile(path, [&](const QString& w) { browsing << w; }).root;
    const QStringList after = testing::dumpTree(root);
    const QStringList before = testing::dumpTree(onDisk.hive.root);
    // Opening tells what was applied and which logs were left out; browsing finds no damage.
    for (const QString& warning : browsing)
        EXPECT_TRUE(warning.contains(QStringLiteral("recovered from its transaction logs")) ||
                    warning.contains(QStringLiteral("older than the hive")))
            << warning.toStdString();
    EXPECT_TRUE(browsing.join(u'\n').contains(
        QStringLiteral("up to sequence number %1").arg(GetParam().sequence)))
        << browsing.join(u'\n').toStdString();

    // Sets keep the two passes below quick on large hives: each line needs one lookup instead of a
    // search through the other list.
    const QSet<QString> beforeSet(before.begin(), before.end());
    const QSet<QString> afterSet(after.begin(), after.end());
    qsizetype keysBefore = 0, keysAfter = 0, keysAdded = 0, keysGone = 0, valuesAdded = 0,
              valuesGone = 0;
    // A value's line includes its data, so a changed value has a different line before and after.
    // It counts once in valuesGone here and once in valuesAdded in the next loop.
    for (const QString& line : before) {
        keysBefore += isKeyLine(line);
        if (!afterSet.contains(line))
            (isKeyLine(line) ? keysGone : valuesGone) += 1;
    }
    for (const QString& line : after) {
        keysAfter += isKeyLine(line);
        if (!beforeSet.contains(line))
            (isKeyLine(line) ? keysAdded : valuesAdded) += 1;
    }
    // Only the totals are compared. A replay may rightly delete keys, so keysGone is printed and
    // not checked; the test fails when fewer keys remain than before.
    EXPECT_GE(keysAfter, keysBefore);
    std::cout << GetParam().hive << ": " << browsing.join(QStringLiteral(" | ")).toStdString()
              << "\n  keys " << keysBefore << " -> " << keysAfter << " (" << keysAdded << " added, "
              << keysGone << " gone); values added or changed " << valuesAdded
              << ", gone or changed " << valuesGone << "\n";
}

// Both log formats are covered. For dirty-ntuser-win10-emoji.dat the replay must end at 588 from
// LOG1, although LOG2 holds an entry numbered 562.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealDirtyHive,
    ::testing::Values(DirtyCase{"real-ntuser-win10-dirty.dat", 232},
                      DirtyCase{"real-ntuser-win11-dirty.dat", 242},
                      DirtyCase{"dirty-ntuser-win10-emoji.dat", 588},
                      DirtyCase{"dirty-system-win10", 2130},
                      DirtyCase{"real-default-win10-dirty", 110},
                      DirtyCase{"real-security-win10-02-dirty", 110},
                      DirtyCase{"real-security-win11-dirty", 115},
                      DirtyCase{"real-usrclass-win10-dirty.dat", 300},
                      DirtyCase{"yarp-dirty-new", 5}, DirtyCase{"yarp-dirty-old", 5}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.hive);
        return name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"))
            .toStdString();
    });

} // namespace
} // namespace quernix::hive
