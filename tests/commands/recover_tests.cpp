// quernix recover as a program: its text and its export of what deleted keys and values a hive
// still holds, its exit statuses, and the replay of a dirty hive's logs before the scan; and the
// deleted keys that timeline --deleted adds from the same scan.
#include "registry/hive/hive_file.h"
#include "registry/model/key_lookup.h"
#include "registry/model/tree_walk.h"
#include "registry/regfile/reg_file.h"
#include "tests/support/fixture_files.h"
#include "tests/support/hive_deletion.h"
#include "tests/support/hive_writer.h"
#include "tests/support/log_writer.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::TreeKey;
using testing::WrittenHive;

// Binds the program under test to QUERNIX_PROGRAM, a string literal the build must define, so the
// commands below can call it $Q. The command runs with dir as its working folder, which is why the
// cases name their files without a path.
testing::ShellRun runShell(const QString& dir, const QString& command) {
    return testing::runShell(dir, QStringLiteral(QUERNIX_PROGRAM), command);
}

// True only if the file opened and took every byte, so a short write fails too. WriteOnly
// truncates a file that is already there, and the QFile closes on return, before a later shell
// command reads it.
bool save(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A user's hive, shown as HKEY_CURRENT_USER, before the deletions of userHive().
WrittenHive writtenUserHive() {
    // Makes a REG_SZ value whose data ends in a UTF-16 zero; sections() relies on that terminator
    // when it computes the text's length.
    const auto sz = [](const char* name, const char* data) {
        return Value{QString::fromUtf8(name), regtype::Sz,
                     testing::utf16z(QString::fromUtf8(data))};
    };
    // TreeKey takes name, subkeys, then values. Gone has both a subkey and a value, so one
    // deletion must bring back a small tree with its paths intact.
    TreeKey gone{"Gone", {{"Deeper", {}, {sz("Level", "deep")}}}, {sz("Owner", "Ann")}};
    // Child carries a subkey and a value of its own. Once its node is overwritten, Grandchild and
    // c are still in the hive but have lost the link that gave them a path.
    TreeKey kept{"Kept", {{"Child", {{"Grandchild", {}, {sz("g", "1")}}}, {sz("c", "2")}}}, {}};
    TreeKey again{"Again", {}, {sz("Old", "before")}};
    // Stands in for the second Again, since one tree cannot hold two keys of the same path. The
    // name has the same length and differs only in its last letter, so userHive() can rename it by
    // changing a single byte.
    TreeKey againLive{"Agaim", {}, {sz("New", "after")}};
    TreeKey software{"Software", {gone, kept, again, againLive}, {}};
    // Three values, so that the first and the last can be deleted in different ways while Middle
    // stays live and must not turn up in any recovered output.
    TreeKey run{
        "Run", {}, {sz("First", "first.exe"), sz("Middle", "m.exe"), sz("Last", "last.exe")}};
    testing::WriteOptions options;
    options.embeddedName = QStringLiteral("\\??\\C:\\Users\\ann\\NTUSER.DAT");
    // Each key written an hour after the one before, from 2020-01-01T00:00Z on.
    std::uint64_t hour = 0;
    // The order of this list sets the times, because hour rises by one per key: the root gets
    // 00:00, Gone 03:00, Deeper 04:00, Child 06:00, Grandchild 07:00, the old Again 08:00 and
    // Agaim 09:00. An hour is 36000000000 units of 100 ns. Inserting a path in the middle shifts
    // every later time in the expected timelines.
    for (const char* path :
         {"", "\\Run", "\\Software", "\\Software\\Gone", "\\Software\\Gone\\Deeper",
          "\\Software\\Kept", "\\Software\\Kept\\Child", "\\Software\\Kept\\Child\\Grandchild",
          "\\Software\\Again", "\\Software\\Agaim"})
        options.stored[QString::fromUtf8(path)] = {
            132223104000000000 + 36000000000 * hour++, {}, {}};
    return testing::writeHive({"ROOT", {run, software}, {}}, options);
}

// Where the writer put the records that the deletions leave without their key.
std::uint32_t childNode() {
    // Taken from a newly written hive without deletions, so it matches userHive() only while
    // writeHive() lays out the same tree the same way each time. The offset is relative to the end
    // of the 4096-byte header, not to the start of the file.
    return writtenUserHive().keys.at(QStringLiteral("\\Software\\Kept\\Child")).nk;
}
// The value c, Child's only one. After the deletions the export can name it only by this offset.
std::uint32_t childValue() {
    return writtenUserHive().keys.at(QStringLiteral("\\Software\\Kept\\Child")).values.at(0).vk;
}
// The value First, at index 0 of Run's list.
std::uint32_t firstValue() {
    return writtenUserHive().keys.at(QStringLiteral("\\Run")).values.at(0).vk;
}

// The hive from which Software\Gone (with Gone\Deeper) was deleted, Software\Kept\Child deleted
// and its node then reused (its subkey's path breaks there), Software\Again deleted and made
// again, and values deleted from Run: the last one (its key's list still names it) and the first
// (nothing names it).
WrittenHive userHive() {
    WrittenHive hive = writtenUserHive();
    // Takes Deeper along with it. Both nodes stay readable in free space, which lets the tests
    // expect their full paths.
    testing::deleteKey(hive, QStringLiteral("\\Software\\Gone"));
    // The node's offset is read while the key still exists; it is needed after the deletion to
    // overwrite that very place.
    const std::uint32_t child = hive.keys.at(QStringLiteral("\\Software\\Kept\\Child")).nk;
    testing::deleteKey(hive, QStringLiteral("\\Software\\Kept\\Child"));
    // Must follow the deletion, as only a freed node can be reused. From here on Grandchild's
    // parent offset leads to something that is no key, which is the break reported as 0x1488.
    testing::reuseFreeSpace(hive, child, 0x50);
    // The live Agaim becomes Again, as if made again after the old one was deleted.
    testing::deleteKey(hive, QStringLiteral("\\Software\\Again"));
    const std::uint32_t live = hive.keys.at(QStringLiteral("\\Software\\Agaim")).nk;
    // A key node's name starts at 0x4c, and 4 more is its fifth letter, so Agaim becomes Again.
    // The old Again has to be deleted first, or the hive would hold two live keys of one name.
    // Only the bytes change: hive.keys still lists the key as Agaim.
    hive.bytes[qsizetype(testing::fieldAt(live, 0x4c + 4))] = 'n';
    // The higher index goes first, so that deleting Last cannot change which value index 0 means.
    testing::deleteValue(hive, QStringLiteral("\\Run"), 2);
    testing::deleteValue(hive, QStringLiteral("\\Run"), 0);
    return hive;
}

// Each key of the export that holds values, a line, and its values, text data as text.
QStringList sections(const std::shared_ptr<Key>& root) {
    QStringList lines;
    // The visitor returns true for keys without values as well, so the walk goes on to their
    // subkeys. Recovered by Quernix, for one, holds no values itself but has the keys that do
    // below it.
    walkTree(root, QStringLiteral("HKEY_CURRENT_USER"), 0,
             [&](const WalkedKey& walked) {
                 if (walked.key.valueCount() == 0)
                     return true;
                 lines << walked.path;
                 for (std::size_t i = 0; i < walked.key.valueCount(); ++i) {
                     const Value value = walked.key.value(i);
                     // The length is counted in UTF-16 units less the terminator: 8 bytes of "Ann"
                     // give 8 / 2 - 1 = 3. This holds only for zero-terminated text, which is all
                     // that the user's hive contains. The two leading spaces keep value lines
                     // apart from key lines, which start with the root's name.
                     lines << QStringLiteral("  %1 = %2")
                                  .arg(value.name,
                                       QString::fromUtf16(reinterpret_cast<const char16_t*>(
                                                              value.data.constData()),
                                                          value.data.size() / 2 - 1));
                 }
                 return true;
             },
             {});
    return lines;
}

TEST(Recover, ExportAddsEachRecordWithoutTouchingALiveKey) {
    QTemporaryDir dir;
    const WrittenHive hive = userHive();
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("user.dat")), hive.bytes));
    // The export goes to a file and is read back with the program's own .reg reader, so the test
    // compares keys and values, not the layout of the text. A status other than 0 ends the test
    // here, since nothing after it makes sense without out.reg.
    const testing::ShellRun run =
        runShell(dir.path(), QStringLiteral("$Q recover --format reg -o out.reg user.dat"));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Roots exported = regfile::openFile(dir.filePath(QStringLiteral("out.reg")), {});
    const QStringList lines = sections(exported[std::size_t(Root::CurrentUser)]);

    // Turns a cell offset into the file offset that the export prints, by adding the 4096-byte
    // header: childNode() is 0x488 and shows as 0x1488.
    const auto offset = [](std::uint32_t cell) {
        return QStringLiteral("0x%1").arg(cell + 4096, 0, 16);
    };
    // Records that have no full path of their own, or whose path or key is live, are expected
    // below this key. Only Gone and Deeper, whose path is complete and no longer live, are
    // expected at their old place.
    const QString marker = QStringLiteral("HKEY_CURRENT_USER\\Recovered by Quernix\\");
    // The expected lines follow the order of the walk. The old Again sits below Made again because
    // its path is live once more, and c stands under its own offset because the node of Child is
    // gone. Joining the lines makes a failure show both texts whole.
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              QStringList({marker + "Deleted values of live keys\\Run", "  Last = last.exe",
                           marker + "Made again\\Software\\Again", "  Old = before",
                           marker + "Partial paths\\" + offset(childNode()) + "\\Grandchild",
                           "  g = 1", marker + "Values without a key\\" + offset(firstValue()),
                           "  First = first.exe",
                           marker + "Values without a key\\" + offset(childValue()), "  c = 2",
                           "HKEY_CURRENT_USER\\Software\\Gone", "  Owner = Ann",
                           "HKEY_CURRENT_USER\\Software\\Gone\\Deeper", "  Level = deep"})
                  .join(u'\n')
                  .toStdString());

    // Not one section that holds values names a key the hive holds live.
    const std::shared_ptr<Key> live =
        hive::readBytes(hive.bytes, QStringLiteral("user.dat"), {}).root;
    for (const QString& line : lines) {
        // Value lines begin with two spaces and so are passed over; what remains are the key
        // paths.
        if (line.startsWith(QStringLiteral("HKEY_CURRENT_USER\\"))) {
            // 18 is the length of HKEY_CURRENT_USER and its backslash, so
            // HKEY_CURRENT_USER\Software\Gone is looked up as Software\Gone, relative to the
            // hive's root.
            EXPECT_FALSE(findKeyPath(live, line.mid(18))) << line.toStdString();
        }
    }
}

// A folder of hives: user.dat (userHive), clean.dat (no deletions), dirty.dat, which is
// clean.dat whose log LOG1 replays the deletions, and not-a-hive.
void writeHives(const QDir& dir) {
    const QByteArray clean = writtenUserHive().bytes;
    const QByteArray deleted = userHive().bytes;
    QByteArray dirty = clean;
    constexpr std::uint32_t Sequence = 1000;
    // The header's two sequence numbers, at 0x04 and 0x08, are equal in a cleanly written hive.
    // Making them 1001 and 1000 marks it as dirty, which is what calls for a replay of the logs.
    testing::putU32(dirty, 0x04, Sequence + 1);
    testing::putU32(dirty, 0x08, Sequence);
    // The checksum covers the sequence numbers, so it is computed after both are set.
    testing::fixChecksum(dirty);
    // The entry carries the number that the header's second field still holds, the size of the
    // hive without its 4096-byte header, and just those pages that differ between the two states.
    // Replaying it onto the clean data yields the contents of user.dat.
    const testing::WrittenLogEntry entry{Sequence, std::uint32_t(deleted.size() - 4096),
                                         testing::changedPages(clean, deleted)};
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this function: the
    // caller runs on, with the failure recorded.
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("user.dat")), deleted));
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("clean.dat")), clean));
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("dirty.dat")), dirty));
    // The log is found by its name, the hive's own plus .LOG1, in the same folder. The deletions
    // exist only here, so dirty.dat read with --no-logs has nothing to recover.
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("dirty.dat.LOG1")),
                     testing::writeNewLog(dirty, Sequence, {entry})));
    // A .reg export, not random bytes: recover refuses it, while timeline accepts it as a source
    // and merely warns that it has no deleted keys to offer.
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("not-a-hive")), "REGEDIT4\r\n"));
}

// Shared by the recover and the timeline tables. Whether out is a part of the output or all of it
// is decided by the flag passed to runInHives(), not by the case.
struct RecoverCase {
    // Becomes the test's name through testName(), so labels within one table must stay distinct
    // after that conversion.
    const char* label;
    const char* command; // run in the folder writeHives() fills; $Q is the program
    // For recover itself, 0 means something was found, 1 that nothing was, and 2 that the options
    // or the input were wrong. In a pipeline it is the status of the last command.
    int status;
    const char* out; // a part of standard output, or nullptr
    const char* err; // a part of standard error, or nullptr
};

// The counts 22 and 23 follow from userHive(): 4 deleted keys (Gone, Deeper, Grandchild, the old
// Again) and 7 values (Owner, Level, g, Old, Last, First, c) make 11 records. dirty.dat replays to
// the same state, which gives 22 JSON lines, and the CSV has a header row on top. A change to the
// hive's tree or its deletions changes both numbers.
const RecoverCase recoverCases[] = {
    {"text", "$Q recover user.dat", 0,
     "HKEY_CURRENT_USER\\Software\\Gone\\Deeper\n  deleted key at ", nullptr},
    {"values in find's fields", "$Q recover user.dat", 0, "\n  Level\tREG_SZ\tdeep\n", nullptr},
    {"a partial path", "$Q recover user.dat", 0, "[partial path] Grandchild\n", nullptr},
    {"nothing deleted", "$Q recover clean.dat", 1, nullptr, nullptr},
    {"replayed from the logs", "$Q recover dirty.dat", 0, "HKEY_CURRENT_USER\\Software\\Gone\n",
     nullptr},
    {"as on disk", "$Q recover --no-logs dirty.dat", 1, nullptr, "dirty"},
    {"to a file", "$Q recover -o out.txt user.dat && cat out.txt", 0,
     "HKEY_CURRENT_USER\\Software\\Gone\n", nullptr},
    {"reg in UTF-16", "$Q recover --format reg user.dat | head -c 4 | od -An -tx1", 0,
     " ff fe 57 00", nullptr},
    {"reg in UTF-8", "$Q recover --format reg --utf8 user.dat", 0,
     "[HKEY_CURRENT_USER\\Software\\Gone]\n\"Owner\"=\"Ann\"\n", nullptr},
    {"JSON Lines marked deleted", "$Q recover --format jsonl user.dat", 0,
     "\"name\":\"Owner\",\"type\":\"REG_SZ\",\"type_code\":1,\"data\":\"Ann\",\"bytes\":"
     "\"QQBuAG4AAAA=\","
     "\"deleted\":true,\"offset\":",
     nullptr},
    {"JSON Lines of a partial path",
     "$Q recover --format jsonl user.dat | grep '\"path\":\"Grandchild\"' | head -1", 0,
     "\"partial_path\":true,\"broken_at\":", nullptr},
    {"JSON Lines that parse",
     "$Q recover --format jsonl user.dat dirty.dat | python3 -c 'import json, sys; "
     "print(len([json.loads(line) for line in sys.stdin]))'",
     0, "22\n", nullptr},
    {"CSV rows of one width",
     "$Q recover --format csv user.dat dirty.dat | python3 -c 'import csv, sys; "
     "rows = list(csv.reader(sys.stdin)); print(len(rows), {len(row) for row in rows})'",
     0, "23 {17}\n", nullptr},
    {"UTF-8 is for reg", "$Q recover --format jsonl --utf8 user.dat", 2, nullptr, "--utf8"},
    {"output over the hive", "$Q recover -o user.dat user.dat", 2, nullptr, "user.dat"},
    {"no hive", "$Q recover", 2, nullptr, "no HIVE given"},
    {"a volume of a hive file", "$Q recover --volume 1 user.dat", 2, nullptr, "--volume"},
    {"not a hive", "$Q recover not-a-hive", 2, nullptr, "not a registry hive"},
    {"a missing hive", "$Q recover missing.dat", 2, nullptr, "missing.dat"},
    {"an unknown format", "$Q recover --format xml user.dat", 2, nullptr, "--format xml"},
};

// Runs the case in a folder writeHives() fills; with `whole`, c.out is all of standard output.
void runInHives(const RecoverCase& c, bool whole) {
    // Each case gets its own folder, so files that a command writes, such as out.txt, cannot
    // affect another case.
    QTemporaryDir dir;
    writeHives(QDir(dir.path()));
    const testing::ShellRun run = runShell(dir.path(), QString::fromUtf8(c.command));
    EXPECT_EQ(run.status, c.status) << run.err.toStdString();
    // With whole set, c.out must not be nullptr, as it is compared without a check.
    if (whole) {
        EXPECT_EQ(run.out.toStdString(), c.out);
    } else if (c.out) {
        // Only the first 2000 bytes are printed on a failure, enough to see what went wrong
        // without flooding the log.
        EXPECT_TRUE(run.out.contains(c.out)) << run.out.left(2000).toStdString();
    } else if (c.status != 0) {
        // A case that fails and names no output must print nothing on standard output. With status
        // 0 and no expected text, the output is left unchecked.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.left(2000).toStdString();
    }
    if (c.err) {
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
}

class RecoverCommand : public ::testing::TestWithParam<RecoverCase> {};

TEST_P(RecoverCommand, RunsAsDescribed) {
    // false: the cases give just a telling part of the output, since the full text of a scan would
    // repeat the same records in every case.
    runInHives(GetParam(), false);
}

// The label supplies the last part of the test's name. A label such as "as on disk" may recur in
// the other table, because the fixture's name keeps the two apart.
INSTANTIATE_TEST_SUITE_P(Cases, RecoverCommand, ::testing::ValuesIn(recoverCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// timeline --deleted over the same hives: the deleted keys at their times, marked deleted in
// each format, the live ones unmarked, and what it does for sources without dead space.
const RecoverCase deletedTimelineCases[] = {
    {"every deleted key at its time", "$Q timeline --deleted user.dat", 0,
     "2020-01-01T00:00:00.0000000Z  HKEY_CURRENT_USER\n"
     "2020-01-01T01:00:00.0000000Z  HKEY_CURRENT_USER\\Run\n"
     "2020-01-01T02:00:00.0000000Z  HKEY_CURRENT_USER\\Software\n"
     "2020-01-01T03:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone (deleted)\n"
     "2020-01-01T04:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone\\Deeper (deleted)\n"
     "2020-01-01T05:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Kept\n"
     "2020-01-01T07:00:00.0000000Z  [partial path below HKEY_CURRENT_USER, broken at 0x1488] "
     "Grandchild (deleted)\n"
     "2020-01-01T08:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Again (deleted)\n"
     "2020-01-01T09:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Again\n",
     nullptr},
    {"a hive without deletions",
     "out=$($Q timeline --deleted clean.dat) && printf '%s\\n' \"$out\" | grep -c deleted", 1,
     "0\n", nullptr},
    {"replayed from the logs", "$Q timeline --deleted dirty.dat | grep deleted", 0,
     "2020-01-01T03:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone (deleted)\n"
     "2020-01-01T04:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone\\Deeper (deleted)\n"
     "2020-01-01T07:00:00.0000000Z  [partial path below HKEY_CURRENT_USER, broken at 0x1488] "
     "Grandchild (deleted)\n"
     "2020-01-01T08:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Again (deleted)\n",
     nullptr},
    {"as on disk",
     "out=$($Q timeline --deleted --no-logs dirty.dat) && printf '%s\\n' \"$out\" | grep -c "
     "deleted",
     1, "0\n", nullptr},
    {"since and until",
     "$Q timeline --deleted --since 2020-01-01T04:00Z --until 2020-01-01T08:00Z user.dat", 0,
     "2020-01-01T04:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone\\Deeper (deleted)\n"
     "2020-01-01T05:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Kept\n"
     "2020-01-01T07:00:00.0000000Z  [partial path below HKEY_CURRENT_USER, broken at 0x1488] "
     "Grandchild (deleted)\n",
     nullptr},
    {"below a key", "$Q timeline --deleted --key HKCU\\\\software user.dat", 0,
     "2020-01-01T02:00:00.0000000Z  HKEY_CURRENT_USER\\Software\n"
     "2020-01-01T03:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone (deleted)\n"
     "2020-01-01T04:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Gone\\Deeper (deleted)\n"
     "2020-01-01T05:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Kept\n"
     "2020-01-01T08:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Again (deleted)\n"
     "2020-01-01T09:00:00.0000000Z  HKEY_CURRENT_USER\\Software\\Again\n",
     nullptr},
    {"a partial path below a key that holds its whole hive",
     "$Q timeline --deleted --key HKCU user.dat | grep -c partial", 0, "1\n", nullptr},
    {"csv columns", "$Q timeline --deleted --format csv user.dat", 0,
     "time,path,source,deleted,offset,partial_path,broken_at\r\n"
     "2020-01-01T00:00:00.0000000Z,HKEY_CURRENT_USER,user.dat,,,,\r\n"
     "2020-01-01T01:00:00.0000000Z,HKEY_CURRENT_USER\\Run,user.dat,,,,\r\n"
     "2020-01-01T02:00:00.0000000Z,HKEY_CURRENT_USER\\Software,user.dat,,,,\r\n"
     "2020-01-01T03:00:00.0000000Z,HKEY_CURRENT_USER\\Software\\Gone,user.dat,true,4864,,\r\n"
     "2020-01-01T04:00:00.0000000Z,HKEY_CURRENT_USER\\Software\\Gone\\Deeper,user.dat,true,5008,,"
     "\r\n"
     "2020-01-01T05:00:00.0000000Z,HKEY_CURRENT_USER\\Software\\Kept,user.dat,,,,\r\n"
     "2020-01-01T07:00:00.0000000Z,Grandchild,user.dat,true,5384,true,5256\r\n"
     "2020-01-01T08:00:00.0000000Z,HKEY_CURRENT_USER\\Software\\Again,user.dat,true,4712,,\r\n"
     "2020-01-01T09:00:00.0000000Z,HKEY_CURRENT_USER\\Software\\Again,user.dat,,,,\r\n",
     nullptr},
    {"jsonl",
     "$Q timeline --deleted --format jsonl user.dat | python3 -c 'import json, sys; "
     "print(*sorted(\" \".join([r[\"timestamp_desc\"], r[\"message\"]] + "
     "[str(r[k]) for k in [\"broken_at\"] if k in r]) "
     "for r in map(json.loads, sys.stdin) if r.get(\"deleted\")), sep=\"\\n\")'",
     0,
     "Deleted key last written HKEY_CURRENT_USER\\Software\\Again (deleted)\n"
     "Deleted key last written HKEY_CURRENT_USER\\Software\\Gone (deleted)\n"
     "Deleted key last written HKEY_CURRENT_USER\\Software\\Gone\\Deeper (deleted)\n"
     "Deleted key last written [partial path below HKEY_CURRENT_USER, broken at 0x1488] "
     "Grandchild (deleted) 5256\n",
     nullptr},
    {"an export holds no deleted keys",
     "$Q timeline --deleted not-a-hive user.dat | grep -c deleted", 0, "4\n",
     "--deleted: not-a-hive holds no hive file"},
};

class DeletedTimeline : public ::testing::TestWithParam<RecoverCase> {};

TEST_P(DeletedTimeline, RunsAsDescribed) {
    // true: order and missing lines count here. Child's 06:00 is absent because its node was
    // overwritten, and --until 08:00 leaves out the old Again, written exactly then. Where no
    // deleted key is expected, status 1 comes from grep -c counting 0; the preceding out=$(...) &&
    // keeps a failing timeline from passing as that 0.
    runInHives(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeletedTimeline, ::testing::ValuesIn(deletedTimelineCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// Each hive of an installation is scanned, its deleted keys at the place the timeline names it.
TEST(DeletedTimelineOfAnInstallation, ScansEachHiveAtItsPlace) {
    QTemporaryDir dir;
    // Has to run first: save() creates no folders, so Users/Bob must already be there when Bob's
    // hive is written.
    testing::writeTestInstallation(dir.path());
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("Users/Bob/ntuser.dat")), userHive().bytes));
    // grep keeps the deleted keys alone, and the result is compared whole, so the installation's
    // other hives must add no such line.
    const testing::ShellRun run =
        runShell(dir.path(), QStringLiteral("$Q timeline --deleted . | grep deleted"));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QString bob = QStringLiteral("HKEY_USERS\\") + testing::TestInstallationBob;
    // One arg() call fills every %1 with Bob's place. The break stays at 0x1488, since offsets
    // refer to the hive file and do not depend on where it is mounted.
    EXPECT_EQ(run.out.toStdString(),
              (QStringLiteral("2020-01-01T03:00:00.0000000Z  %1\\Software\\Gone (deleted)\n"
                              "2020-01-01T04:00:00.0000000Z  %1\\Software\\Gone\\Deeper (deleted)\n"
                              "2020-01-01T07:00:00.0000000Z  [partial path below %1, broken at "
                              "0x1488] Grandchild (deleted)\n"
                              "2020-01-01T08:00:00.0000000Z  %1\\Software\\Again (deleted)\n")
                   .arg(bob))
                  .toStdString());
}

// The ground truth of the hive's makers, as the text writes it: the deleted key 456 with its
// value, and the value v2 that the live key 123 held last.
TEST(Recover, YarpDeletedDataAsText) {
    // The shared hives are optional, so their absence skips the test instead of failing it.
    // GTEST_SKIP returns at once, before a command runs in a folder that is not there.
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures";
    const testing::ShellRun run =
        runShell(testing::sharedHives().path(), QStringLiteral("$Q recover yarp-deleted-data"));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The whole text is compared, so a record beyond these two would fail the test. The live key
    // 123 is listed just for its deleted value, without a time or an offset.
    EXPECT_EQ(run.out.toStdString(),
              "HKEY_LOCAL_MACHINE\\yarp-deleted-data\\456\n"
              "  deleted key at 0x1230, last written 2017-03-20T21:15:37.9802944Z\n"
              "  v\tREG_SZ\t123456\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\yarp-deleted-data\\123\n"
              "  live key; deleted values its value list still names:\n"
              "  v2\tREG_SZ\t456\n"
              "\n");
}

// A deleted value whose hex dump is longer than the output holds at a time, in one line as find
// writes it.
TEST(Recover, ALargeValueIsOneLineOfItsWholeDump) {
    // Left uninitialized because the loop below sets every byte.
    QByteArray big(400000, Qt::Uninitialized);
    // char() keeps the low 8 bits, so byte 37 is 259 - 256 = 3. As 7 is odd, all 256 values appear
    // before the pattern repeats, and a piece of the dump lost or moved by other than a multiple
    // of 256 bytes shows up.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    WrittenHive hive = testing::writeHive(
        {"ROOT", {{"Gone", {}, {{QStringLiteral("Big"), regtype::Binary, big}}}}, {}});
    testing::deleteKey(hive, QStringLiteral("\\Gone"));
    QTemporaryDir dir;
    ASSERT_TRUE(save(dir.filePath(QStringLiteral("big.dat")), hive.bytes));
    const testing::ShellRun run = runShell(dir.path(), QStringLiteral("$Q recover big.dat"));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    // Compared inside EXPECT_TRUE so that a failure prints 200 characters and not both dumps, each
    // of 400000 * 3 - 1 = 1199999 characters.
    EXPECT_TRUE(lines[2] == "  Big\tREG_BINARY\t" + big.toHex(' ').toUpper())
        << lines[2].left(200).toStdString();
}

} // namespace
} // namespace quernix
