// Transaction-log replay on hives and logs our test writers make: Marvin32's known answers, which
// entries of two logs apply, damaged logs, and logs found in any letter case.
#include "registry/hive/hive_file.h"
#include "registry/hive/log_recovery.h"
#include "registry/hive/marvin32.h"
#include "registry/hive/replay_plan.h"
#include "tests/support/hive_writer.h"
#include "tests/support/key_dump.h"
#include "tests/support/log_writer.h"
#include "tests/support/source_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

using testing::TreeKey;
using testing::WrittenLogEntry;

struct MarvinCase {
    std::uint64_t seed;
    std::vector<unsigned char> data;
    std::uint64_t hash;
};

class Marvin32 : public ::testing::TestWithParam<MarvinCase> {};

// In the empty case data() may be null while the size is 0, so marvin32 must not read from the
// pointer then.
TEST_P(Marvin32, GivesTheKnownAnswer) {
    const MarvinCase& c = GetParam();
    EXPECT_EQ(marvin32(c.data.data(), c.data.size(), c.seed), c.hash);
}

// The published test vectors of Marvin32, one for each length of the tail.
constexpr std::uint64_t Seed0 = 0x004fb61a001bdbcc;
// Lengths 0 to 7 under one seed give tails of 0 to 3 bytes, both with no whole four-byte word
// before them and with one. The last case uses another seed, so a hash that ignored its seed would
// fail.
INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, Marvin32,
    ::testing::Values(MarvinCase{Seed0, {}, 0x30ed35c100cd3c7d},
                      MarvinCase{Seed0, {0xaf}, 0x48e73fc77d75ddc1},
                      MarvinCase{Seed0, {0xe7, 0x0f}, 0xb5f6e1fc485dbff8},
                      MarvinCase{Seed0, {0x37, 0xf4, 0x95}, 0xf0b07c789b8cf7e8},
                      MarvinCase{Seed0, {0x86, 0x42, 0xdc, 0x59}, 0x7008f2e87e9cf556},
                      MarvinCase{Seed0, {0x15, 0x3f, 0xb7, 0x98, 0x26}, 0xe6c08c6da2afa997},
                      MarvinCase{Seed0, {0x09, 0x32, 0xe6, 0x24, 0x6c, 0x47}, 0x6f04bf1a5ea24060},
                      MarvinCase{
                          Seed0, {0xab, 0x42, 0x7e, 0xa8, 0xd1, 0x0f, 0xc7}, 0xe11847e4f0678c41},
                      MarvinCase{0xd53cd9cecd0893b7, {'a', 'b', 'c'}, 0x22c74339492769bf}));

// Two logs' entries by sequence number, and what a hive at `from` takes of them.
struct OrderCase {
    const char* name;
    std::uint32_t from;
    std::vector<std::uint32_t> log1;
    std::vector<std::uint32_t> log2;
    std::vector<std::pair<int, std::uint32_t>> applied; // (log 1 or 2, sequence number)
    const char* note;                                   // a line the plan must hold, or ""
};

class TwoLogs : public ::testing::TestWithParam<OrderCase> {};

// The entries differ in nothing but their sequence numbers and hold no pages, so the plan can
// depend only on those numbers and on which log an entry is in.
TEST_P(TwoLogs, ApplyInSequenceOrderUntilAGap) {
    const OrderCase& c = GetParam();
    std::vector<TransactionLog> logs(2);
    logs[0].path = QStringLiteral("HIVE.LOG1");
    logs[1].path = QStringLiteral("HIVE.LOG2");
    for (std::uint32_t sequence : c.log1)
        logs[0].entries.push_back(LogEntry{sequence, 4096, 0, {}, 0, {}});
    for (std::uint32_t sequence : c.log2)
        logs[1].entries.push_back(LogEntry{sequence, 4096, 0, {}, 0, {}});
    const ReplayPlan plan = planReplay(logs, c.from);
    std::vector<std::pair<int, std::uint32_t>> applied;
    // Planned entries point back into logs rather than owning copies. Comparing entry.log with the
    // address of logs[0] tells which log was used, and logs must neither be resized nor go away
    // while the plan is in use.
    for (const PlannedEntry& entry : plan.entries)
        applied.emplace_back(entry.log == &logs[0] ? 1 : 2, entry.entry->sequence);
    EXPECT_EQ(applied, c.applied);
    const QString notes = plan.warnings.join(u'\n');
    // An empty note is a check too: the plan must then hold no warnings at all.
    if (*c.note) {
        EXPECT_TRUE(notes.contains(QString::fromLatin1(c.note))) << notes.toStdString();
    } else {
        EXPECT_TRUE(plan.warnings.isEmpty()) << notes.toStdString();
    }
}

// In FarAhead the hive is at 194 and the first entry is 229, yet that distance is no gap; only a
// hole between entries is. In StopsAtAGap 12 is missing after 11, so 13 and 14 are left out. When
// both logs hold 11, the one from log 1 is taken and the second dropped without a warning. In
// StaleEntriesAfterFreshOnes 5 and 6 are not applied, and the warning expected there is about the
// empty second log.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoLogs,
    ::testing::Values(
        // Entries dozens of numbers past the hive's, the second log going on from the first.
        OrderCase{
            "FarAhead", 194, {229, 230, 231}, {232}, {{1, 229}, {1, 230}, {1, 231}, {2, 232}}, ""},
        // The second log holds the older entries.
        OrderCase{"SecondLogFirst",
                  213,
                  {241, 242},
                  {238, 239, 240},
                  {{2, 238}, {2, 239}, {2, 240}, {1, 241}, {1, 242}},
                  ""},
        // The first entry carries the hive's secondary number; the other log is stale.
        OrderCase{"FromTheSecondaryNumber",
                  566,
                  {566, 567, 568},
                  {562},
                  {{1, 566}, {1, 567}, {1, 568}},
                  "older than the hive"},
        OrderCase{
            "StopsAtAGap", 10, {10, 11}, {13, 14}, {{1, 10}, {1, 11}}, "follow a gap after 11"},
        OrderCase{
            "ANumberInBothTakenOnce", 10, {10, 11}, {11, 12}, {{1, 10}, {1, 11}, {2, 12}}, ""},
        OrderCase{"StaleEntriesAfterFreshOnes",
                  20,
                  {20, 21, 5, 6},
                  {},
                  {{1, 20}, {1, 21}},
                  "holds no log entries"},
        OrderCase{"NothingNewEnough", 50, {40, 41}, {42}, {}, "older than the hive"}),
    [](const auto& info) { return std::string(info.param.name); });

TreeKey treeBefore() {
    TreeKey root{QStringLiteral("ROOT"), {}, {}};
    root.subkeys.push_back(
        {QStringLiteral("Kept"), {}, {{QStringLiteral("v"), regtype::Dword, QByteArray(4, '\1')}}});
    return root;
}

// After the change: a value changed, keys added, and more bins than before.
TreeKey treeAfter() {
    TreeKey root = treeBefore();
    root.subkeys[0].values[0].data = QByteArray(4, '\2');
    // 300 values of 200 bytes are 60000 bytes of data alone, which forces the hive to grow. The
    // fill byte wraps at 256, so Added0 and Added256 hold equal data and differ by name.
    for (int i = 0; i < 300; ++i)
        root.subkeys.push_back(
            {QStringLiteral("Added%1").arg(i),
             {},
             {{QStringLiteral("data"), regtype::Binary, QByteArray(200, char(i))}}});
    return root;
}

constexpr std::uint32_t HiveSequence = 10; // the hive on disk is at 11 and 10

// A dirty hive whose log takes it from treeBefore to treeAfter in entry 10, and rewrites one
// unchanged page in entry 11.
struct DirtyHive {
    QByteArray before;
    QByteArray after;
    std::vector<WrittenLogEntry> entries;

    DirtyHive() {
        before = testing::writeHive(treeBefore()).bytes;
        after = testing::writeHive(treeAfter()).bytes;
        // A primary sequence number (0x04) ahead of the secondary one (0x08) marks the hive as
        // dirty. Replay starts from the secondary number, so entry 10 is the first that applies.
        testing::putU32(before, 0x04, HiveSequence + 1);
        testing::putU32(before, 0x08, HiveSequence);
        // The checksum covers both numbers just written, so it is mended last; otherwise the base
        // block itself would count as damaged.
        testing::fixChecksum(before);
        // The bins start after the 4096-byte base block, so their size is the file size less 4096.
        // It is taken from the changed hive because the replay has to let the hive grow.
        const auto binsSize = std::uint32_t(after.size() - 4096);
        entries.push_back({HiveSequence, binsSize, testing::changedPages(before, after)});
        // This page already has these bytes once entry 10 is applied. Losing entry 11 therefore
        // leaves the tree as in treeAfter and shows only in the last sequence number, 10 instead
        // of 11.
        entries.push_back({HiveSequence + 1, binsSize, {{0, after.mid(4096, 4096)}}});
    }
    QByteArray newLog() const { return testing::writeNewLog(before, HiveSequence, entries); }
    // File offset of the second entry in newLog().
    std::size_t secondEntry() const {
        // The first entry follows the log's 512-byte base block and has its own size at offset 4.
        // Adding that size to 512 gives the start of the next entry.
        std::uint32_t size = 0;
        std::memcpy(&size, newLog().constData() + 512 + 4, 4);
        return 512 + size;
    }
};

enum class Shows { Before, After };

// The log is a function, not bytes, because it is built from the test's own DirtyHive: it must
// carry that hive's pages and numbers before it is damaged.
struct DamageCase {
    const char* name;
    std::function<QByteArray(const DirtyHive&)> log;
    Shows shows;
    std::uint32_t sequence; // the replay's last sequence number, 0 when nothing applies
    const char* warning;
};

class DamagedLog : public ::testing::TestWithParam<DamageCase> {};

// The hive is written with the damaged log beside it as LOG1 and opened in the default way, which
// looks for logs. The tree, the warning and the dirty mark must then agree on how far the replay
// got.
TEST_P(DamagedLog, IsNamedAndTheHiveShownAsFarAsItRecovers) {
    const DamageCase& c = GetParam();
    const DirtyHive hive;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NTUSER.DAT"));
    testing::writeFile(path, hive.before);
    testing::writeFile(path + QStringLiteral(".LOG1"), c.log(hive));

    QStringList warnings;
    const OpenedHive opened = openFile(path, [&](const QString& w) { warnings << w; });
    const QString told = warnings.join(u'\n');
    const QByteArray& expected = c.shows == Shows::After ? hive.after : hive.before;
    // The expected tree is read from bytes in memory with a mere label, so no log on disk takes
    // part in it.
    EXPECT_EQ(testing::dumpTree(opened.root),
              testing::dumpTree(readBytes(expected, QStringLiteral("expected"), {}).root));
    EXPECT_TRUE(told.contains(QString::fromLatin1(c.warning))) << told.toStdString();
    // Applying just entry 10 is enough for the hive to stop being dirty, even when entry 11 was
    // refused. If nothing applied, it stays dirty and the user is told that changes may be
    // missing.
    if (c.sequence != 0) {
        EXPECT_TRUE(told.contains(QStringLiteral("up to sequence number %1").arg(c.sequence)))
            << told.toStdString();
        EXPECT_FALSE(opened.dirty);
    } else {
        EXPECT_TRUE(opened.dirty);
        EXPECT_TRUE(told.contains(QStringLiteral("may be missing"))) << told.toStdString();
    }
    // The files stay as they were.
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), hive.before);
}

// The checksum is mended after the change, so the reader gets past that check and has to reject
// the log for the altered field. The log is taken by value, leaving the caller's copy alone.
QByteArray withBase(QByteArray log, std::size_t at, std::uint32_t value) {
    testing::putU32(log, at, value);
    testing::fixChecksum(log);
    return log;
}

// Damage to the log's base block makes the whole log useless, so those cases show the hive as
// before with sequence 0. Damage in the second entry of a new-format log still leaves the first
// one applied, hence After with 10. SecondEntryCutShort keeps 600 bytes of that entry, less than
// its one 4096-byte page.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedLog,
    ::testing::Values(
        DamageCase{"Whole", [](const DirtyHive& h) { return h.newLog(); }, Shows::After, 11,
                   "recovered from its transaction logs"},
        DamageCase{"WrongSignature",
                   [](const DirtyHive& h) { return QByteArray("regX") + h.newLog().mid(4); },
                   Shows::Before, 0, "does not start with \"regf\"; not used"},
        DamageCase{"HiveFileType", [](const DirtyHive& h) { return withBase(h.newLog(), 0x1c, 0); },
                   Shows::Before, 0, "not a transaction log (file type 0)"},
        DamageCase{"WrongChecksum",
                   [](const DirtyHive& h) {
                       QByteArray log = h.newLog();
                       // This flips a bit of the stored checksum itself. withBase would not do
                       // here, as it would mend the checksum again.
                       log[0x1fc] = char(log[0x1fc] ^ 1);
                       return log;
                   },
                   Shows::Before, 0, "checksum is wrong"},
        DamageCase{"AnotherHive",
                   [](const DirtyHive& h) { return withBase(h.newLog(), 0x30, 0x00410041); },
                   Shows::Before, 0, "belongs to another hive"},
        DamageCase{"OlderThanTheHive",
                   [](const DirtyHive& h) {
                       auto entries = h.entries;
                       // The entries become 8 and 9, both below the hive's 10, so neither may be
                       // applied even though the log is otherwise intact.
                       entries[0].sequence = HiveSequence - 2;
                       entries[1].sequence = HiveSequence - 1;
                       return testing::writeNewLog(h.before, HiveSequence - 2, entries);
                   },
                   Shows::Before, 0, "older than the hive"},
        DamageCase{
            "SecondEntryCutShort",
            [](const DirtyHive& h) { return h.newLog().left(qsizetype(h.secondEntry() + 600)); },
            Shows::After, 10, "cut short"},
        DamageCase{"BadHashInSecondEntry",
                   [](const DirtyHive& h) {
                       QByteArray log = h.newLog();
                       // The offset skips the entry's 0x28-byte header and its single 8-byte page
                       // reference, then goes 100 bytes into the page. The entry is not resealed,
                       // so its stored hash no longer fits.
                       const auto at = qsizetype(h.secondEntry() + 0x28 + 8 + 100);
                       log[at] = char(log[at] ^ 0x40);
                       return log;
                   },
                   Shows::After, 10, "hashes are wrong"},
        DamageCase{"PagePastTheHiveSize",
                   [](const DirtyHive& h) {
                       QByteArray log = h.newLog();
                       const std::size_t at = h.secondEntry();
                       // The page reference now points at the bins size itself, the first offset
                       // past the end. Resealing makes the hashes right again, so the bounds check
                       // is what has to refuse the entry.
                       testing::putU32(log, at + 0x28, h.entries[1].binsSize);
                       testing::resealEntry(log, at);
                       return log;
                   },
                   Shows::After, 10, "lies past the hive's"},
        // A bins size no page backs costs nothing: the hive reads as far as the pages go.
        DamageCase{"HugeBinsSizeWithoutPages",
                   [](const DirtyHive& h) {
                       auto entries = h.entries;
                       // The size is close to 4 GiB but still a multiple of 4096. Entry 11 counts
                       // as applied, so the warning concerns the short bins and not the log.
                       entries[1].binsSize = 0xfffff000;
                       return testing::writeNewLog(h.before, HiveSequence, entries);
                   },
                   Shows::After, 11, "before the end of its hive bins"},
        DamageCase{"GapBetweenEntries",
                   [](const DirtyHive& h) {
                       auto entries = h.entries;
                       // The numbers become 10 and 12. With 11 missing, 12 may build on changes
                       // nobody has, so the replay ends at 10.
                       entries[1].sequence = HiveSequence + 2;
                       return testing::writeNewLog(h.before, HiveSequence, entries);
                   },
                   Shows::After, 10, "follow a gap after 10"},
        DamageCase{"OldFormat",
                   [](const DirtyHive& h) {
                       // The old format holds one set of dirty sectors under one sequence number,
                       // not a row of entries. The pages of entry 10 alone already lead to
                       // treeAfter.
                       return testing::writeOldLog(h.before, HiveSequence + 1,
                                                   h.entries[0].binsSize, h.entries[0].pages);
                   },
                   Shows::After, 11, "dirty sectors of NTUSER.DAT.LOG1"},
        DamageCase{"OldFormatVectorLongerThanTheFile",
                   [](const DirtyHive& h) {
                       QByteArray log = testing::writeOldLog(
                           h.before, HiveSequence + 1, h.entries[0].binsSize, h.entries[0].pages);
                       // The vector has one bit for each 512-byte sector, so bins of 0x40000000
                       // bytes would need 262144 bytes of it, while the file is cut to 1024. The
                       // length has to be checked before the vector is read.
                       return withBase(log.left(1024), 0x28, 0x40000000);
                   },
                   Shows::Before, 0, "dirty vector"},
        DamageCase{"OldFormatBadBinHeader",
                   [](const DirtyHive& h) {
                       QByteArray log = testing::writeOldLog(
                           h.before, HiveSequence + 1, h.entries[0].binsSize, h.entries[0].pages);
                       // The first dirty sector is the first bin's header: move its offset.
                       const qsizetype sectors =
                           log.size() - qsizetype(h.entries[0].pages.size()) * 4096;
                       // The pages lie at the end of the log, so taking their total size from the
                       // file size gives the first sector. Offset 4 of a bin header holds the
                       // bin's own offset, which has to be 0 for the first bin.
                       testing::putU32(log, std::size_t(sectors + 4), 0x1000);
                       return log;
                   },
                   Shows::Before, 0, "says it is at 0x1000"},
        DamageCase{"OldFormatSectorsMissing",
                   [](const DirtyHive& h) {
                       // 2048 bytes are less than one page, so the sectors run out. Old-format
                       // sectors go on together or not at all: the hive is shown as before, not
                       // half changed.
                       return testing::writeOldLog(h.before, HiveSequence + 1,
                                                   h.entries[0].binsSize, h.entries[0].pages)
                           .left(2048);
                   },
                   Shows::Before, 0, "before the dirty sectors"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a log, cut at each sector, is read without harm.
TEST(DamagedLog, EveryTruncationIsSafe) {
    const DirtyHive hive;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HIVE"));
    testing::writeFile(path, hive.before);
    const QByteArray log = hive.newLog();
    // Steps of 256 bytes cut in the middle of sectors as well as at their edges, and length 0
    // gives an empty log.
    for (qsizetype length = 0; length <= log.size(); length += 256) {
        testing::writeFile(path + QStringLiteral(".LOG1"), log.left(length));
        const OpenedHive opened = openFile(path, {});
        // Which tree comes out depends on the cut, so the check asks only that the hive can still
        // be read.
        EXPECT_FALSE(testing::dumpTree(opened.root).isEmpty());
    }
}

// The replay maps the hive afresh; a hive written to after it was first mapped no longer holds
// what the replay was planned from, so its logs are left unapplied.
TEST(DamagedLog, HiveChangedBeforeTheReplayIsShownAsMapped) {
    const DirtyHive hive;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("HIVE"));
    testing::writeFile(path, hive.before);
    testing::writeFile(path + QStringLiteral(".LOG1"), hive.newLog());

    // The mapping has to be taken before the file grows: it stands for what the replay was planned
    // from. recoverWithLogs is called directly because openFile would leave no moment in between
    // to change the file.
    const std::shared_ptr<const FileBytes> primary = mapFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(4096, '\0'));
    file.close();
    QStringList warnings;
    const auto recovered =
        recoverWithLogs(systemFiles(), path, primary, [&](const QString& w) { warnings << w; });
    // The pointers are compared, not the contents: the caller must get back the very mapping it
    // passed in.
    EXPECT_EQ(recovered, primary);
    EXPECT_TRUE(
        warnings.join(u'\n').contains(QStringLiteral("changed on disk while the transaction logs")))
        << warnings.join(u'\n').toStdString();
}

struct CaseNames {
    const char* hive;
    std::vector<const char*> logs;
};

class LogNames : public ::testing::TestWithParam<CaseNames> {};

TEST_P(LogNames, AreFoundInAnyLetterCase) {
    const DirtyHive hive;
    auto entries = hive.entries;
    // The entries are split over two logs so that each log matters. If the second were not found,
    // the replay would end at 10 instead of 11.
    const std::vector<WrittenLogEntry> first{entries[0]};
    const std::vector<WrittenLogEntry> second{entries[1]};
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(GetParam().hive));
    testing::writeFile(path, hive.before);
    for (std::size_t i = 0; i < GetParam().logs.size(); ++i) {
        testing::writeFile(
            dir.filePath(QString::fromLatin1(GetParam().logs[i])),
            testing::writeNewLog(hive.before, HiveSequence, i == 0 ? first : second));
    }
    QStringList warnings;
    const OpenedHive opened = openFile(path, [&](const QString& w) { warnings << w; });
    EXPECT_FALSE(opened.dirty) << warnings.join(u'\n').toStdString();
    // With two logs the last number is 10 + 2 - 1 = 11; with one it is 10.
    EXPECT_TRUE(warnings.join(u'\n').contains(
        QStringLiteral("up to sequence number %1").arg(HiveSequence + GetParam().logs.size() - 1)))
        << warnings.join(u'\n').toStdString();
    // Reading again without logs must still give the old, dirty hive, which shows that the first
    // opening replayed in memory and wrote nothing back.
    const OpenedHive onDisk = openFile(path, {}, Logs::Ignore);
    EXPECT_TRUE(onDisk.dirty);
    EXPECT_EQ(testing::dumpTree(onDisk.root),
              testing::dumpTree(readBytes(hive.before, QStringLiteral("before"), {}).root));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogNames,
    ::testing::Values(CaseNames{"NTUSER.DAT", {"NTUSER.DAT.LOG1", "NTUSER.DAT.LOG2"}},
                      CaseNames{"NTUSER.DAT", {"ntuser.dat.log1", "NtUser.Dat.Log2"}},
                      CaseNames{"system", {"SYSTEM.LOG1"}},
                      CaseNames{"UsrClass.dat", {"UsrClass.dat.LOG1", "usrclass.DAT.LOG2"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
} // namespace quernix::hive
