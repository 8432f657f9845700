// What the scan of dead space finds after deletions made as Windows makes them, and what it must
// never report: a live key or value, a record whose cells no longer check out.
#include "registry/hive/deleted_records.h"
#include "registry/hive/regf_format.h"
#include "registry/names/limits.h"
#include "tests/support/fixture_files.h"
#include "tests/support/hive_deletion.h"
#include "tests/support/hive_writer.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace quernix::hive {
namespace {

using testing::TreeKey;
using testing::WrittenHive;

// Data as hex digits; long data as its size and first bytes.
QString hexOf(const QByteArray& bytes) {
    if (bytes.size() > 64)
        return QStringLiteral("%1:%2")
            .arg(bytes.size())
            .arg(QString::fromLatin1(bytes.left(8).toHex()));
    return QString::fromLatin1(bytes.toHex());
}

QString dataText(const RecoveredValue& value) {
    return value.dataLost ? QStringLiteral("lost") : hexOf(value.value.data);
}

QString valueLine(const RecoveredValue& value) {
    return QStringLiteral("  %1 %2 %3")
        .arg(value.value.name)
        .arg(value.value.type)
        .arg(dataText(value));
}

// The records as lines: "K path @time" for a full path, "P<break> path @time" for a partial one
// (the break as a cell offset), "L path" for a live key's deleted values, "U" for unassociated
// ones, each followed by its values.
QStringList dump(const DeletedRecords& records) {
    QStringList lines;
    for (const RecoveredKey& key : records.keys()) {
        const QString kind =
            key.brokenAt ? QStringLiteral("P%1").arg(*key.brokenAt, 0, 16) : QStringLiteral("K");
        lines << QStringLiteral("%1 %2 @%3")
                     .arg(kind, records.path(key).join(u'\\'))
                     .arg(key.lastWritten);
        for (const RecoveredValue& value : key.values)
            lines << valueLine(value);
    }
    for (const LiveKeyValues& key : records.liveKeys()) {
        lines << QStringLiteral("L ") + records.livePath(key.node).join(u'\\');
        for (const RecoveredValue& value : key.values)
            lines << valueLine(value);
    }
    for (const RecoveredValue& value : records.unassociated())
        lines << QStringLiteral("U") << valueLine(value);
    return lines;
}

Value text(const QString& name, const QString& data) {
    return {name, regtype::Sz, testing::utf16z(data)};
}

Value dword(const QString& name, std::uint32_t number) {
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = char(number >> (8 * i));
    return {name, regtype::Dword, data};
}

const QByteArray blob(40000, 'b'); // big data: three segments

// A small tree: \Software with \Software\Vendor (two values) and its subtree App\Settings and
// Ключ, and \Run with three values; every key stamped with a time of its own.
WrittenHive sampleHive() {
    TreeKey settings{QStringLiteral("Settings"), {}, {dword(QStringLiteral("Level"), 7)}};
    TreeKey app{
        QStringLiteral("App"),
        {settings},
        {text(QStringLiteral("Path"), "C:\\app"), {QStringLiteral("Blob"), regtype::Binary, blob}}};
    TreeKey unicode{
        QStringLiteral("Ключ"), {}, {text(QStringLiteral("Имя"), QStringLiteral("значение"))}};
    TreeKey vendor{QStringLiteral("Vendor"),
                   {app, unicode},
                   {text(QStringLiteral("Owner"), QStringLiteral("Ann")),
                    dword(QStringLiteral("Flags"), 0x10)}};
    TreeKey software{QStringLiteral("Software"), {vendor}, {}};
    TreeKey run{QStringLiteral("Run"),
                {},
                {text(QStringLiteral("Updater"), QStringLiteral("up.exe")),
                 text(QStringLiteral("Agent"), QStringLiteral("agent.exe /quiet")),
                 text(QStringLiteral("Tray"), QStringLiteral("tray.exe"))}};
    TreeKey root{QStringLiteral("ROOT"), {run, software}, {}};
    WrittenHive hive = testing::writeHive(root);
    std::uint64_t time = 130000000000000000;
    for (const auto& [path, cells] : hive.keys)
        testing::stampKey(hive, path, time++);
    return hive;
}

std::uint64_t stampOf(const QString& path) {
    const WrittenHive hive = sampleHive();
    std::uint64_t time = 130000000000000000;
    for (const auto& [keyPath, cells] : hive.keys) {
        if (keyPath == path)
            return time;
        ++time;
    }
    return 0;
}

QString keyLine(const QString& kind, const QString& path) {
    return QStringLiteral("%1 %2 @%3").arg(kind, path).arg(stampOf(u'\\' + path));
}

QString textLine(const QString& name, const QString& data) {
    return QStringLiteral("  %1 1 %2").arg(name, hexOf(testing::utf16z(data)));
}

QStringList appLines(const QString& at) {
    return {keyLine("K", at + "App"), textLine("Path", "C:\\app"),
            QStringLiteral("  Blob 3 ") + hexOf(blob), keyLine("K", at + "App\\Settings"),
            QStringLiteral("  Level 4 07000000")};
}

std::uint32_t nodeOf(const WrittenHive& hive, const QString& path) {
    return hive.keys.at(path).nk;
}

struct DeletionCase {
    const char* name;
    std::function<void(WrittenHive&)> change;
    std::function<QStringList()> expected;
};

void PrintTo(const DeletionCase& c, std::ostream* os) {
    *os << c.name;
}

class Deletions : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(Deletions, AreFoundWithTheirPathsAndNothingLiveIs) {
    WrittenHive hive = sampleHive();
    GetParam().change(hive);
    QStringList warnings;
    const DeletedRecords records = findDeletedInBytes(hive.bytes, QStringLiteral("case.hive"),
                                                      [&](const QString& w) { warnings << w; });
    EXPECT_EQ(dump(records).join(u'\n').toStdString(),
              GetParam().expected().join(u'\n').toStdString());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    std::set<std::uint32_t> live;
    for (const auto& [path, cells] : hive.keys) {
        live.insert(cells.nk);
        for (const testing::ValueCells& value : cells.values)
            live.insert(value.vk);
    }
    for (const RecoveredKey& key : records.keys())
        EXPECT_FALSE(live.count(key.offset)) << "a live key reported: " << key.name.toStdString();
    const auto checkValues = [&](const std::vector<RecoveredValue>& values) {
        for (const RecoveredValue& value : values)
            EXPECT_FALSE(live.count(value.offset))
                << "a live value reported: " << value.value.name.toStdString();
    };
    for (const RecoveredKey& key : records.keys())
        checkValues(key.values);
    for (const LiveKeyValues& key : records.liveKeys())
        checkValues(key.values);
    checkValues(records.unassociated());
}

const DeletionCase deletionCases[] = {
    {"NothingDeleted", [](WrittenHive&) {}, [] { return QStringList{}; }},
    {"LeafKeyWithItsValues",
     [](WrittenHive& hive) {
         testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor\\App\\Settings"));
     },
     [] {
         return QStringList{keyLine("K", "Software\\Vendor\\App\\Settings"),
                            QStringLiteral("  Level 4 07000000")};
     }},
    {"SubtreeAsATree",
     [](WrittenHive& hive) { testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor")); },
     [] {
         return QStringList{keyLine("K", "Software\\Vendor"), textLine("Owner", "Ann"),
                            QStringLiteral("  Flags 4 10000000")} +
                appLines("Software\\Vendor\\") +
                QStringList{keyLine("K", "Software\\Vendor\\Ключ"), textLine("Имя", "значение")};
     }},
    {"LastValueOfALiveKey",
     [](WrittenHive& hive) { testing::deleteValue(hive, QStringLiteral("\\Run"), 2); },
     [] {
         return QStringList{"L Run", textLine("Tray", "tray.exe")};
     }},
    // The entries after it move up over its entry: nothing names it any more.
    {"FirstValueOfALiveKey",
     [](WrittenHive& hive) { testing::deleteValue(hive, QStringLiteral("\\Run"), 0); },
     [] {
         return QStringList{"U", textLine("Updater", "up.exe")};
     }},
    // A new record over the key node: its value survives, without its key; its subkey's path
    // breaks there.
    {"KeyNodeReused",
     [](WrittenHive& hive) {
         const std::uint32_t node = nodeOf(hive, QStringLiteral("\\Software\\Vendor\\App"));
         testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor\\App"));
         testing::reuseFreeSpace(hive, node, 0x50);
     },
     [] {
         const std::uint32_t node = nodeOf(sampleHive(), QStringLiteral("\\Software\\Vendor\\App"));
         return QStringList{QStringLiteral("P%1 Settings @%2")
                                .arg(node, 0, 16)
                                .arg(stampOf(QStringLiteral("\\Software\\Vendor\\App\\Settings"))),
                            QStringLiteral("  Level 4 07000000"),
                            "U",
                            textLine("Path", "C:\\app"),
                            "U",
                            QStringLiteral("  Blob 3 ") + hexOf(blob)};
     }},
    // A new record over the data: the value keeps its name and type, its data is lost.
    {"DataReused",
     [](WrittenHive& hive) {
         const std::uint32_t data =
             hive.keys.at(QStringLiteral("\\Software\\Vendor")).values.at(0).data;
         testing::deleteValue(hive, QStringLiteral("\\Software\\Vendor"), 0);
         testing::reuseFreeSpace(hive, data, 8);
     },
     [] {
         return QStringList{"U", QStringLiteral("  Owner 1 lost")};
     }},
    // A big-data segment reused: the rest of the value's data cannot stand for it.
    {"BigDataSegmentReused",
     [](WrittenHive& hive) {
         const testing::ValueCells blobCells =
             hive.keys.at(QStringLiteral("\\Software\\Vendor\\App")).values.at(1);
         const QByteArray& bytes = hive.bytes;
         std::uint32_t list = 0;
         std::memcpy(&list, bytes.constData() + testing::fieldAt(blobCells.data, 4), 4);
         std::uint32_t second = 0;
         std::memcpy(&second, bytes.constData() + testing::fieldAt(list, 4), 4);
         testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor\\App"));
         testing::reuseFreeSpace(hive, second, 64);
     },
     [] {
         QStringList lines = appLines("Software\\Vendor\\");
         lines[2] = QStringLiteral("  Blob 3 lost");
         return lines;
     }},
    // A later cell's size field inside the name: the record was cut, not reported.
    {"NameCutByALaterCell",
     [](WrittenHive& hive) {
         const std::uint32_t tray = hive.keys.at(QStringLiteral("\\Run")).values.at(2).vk;
         testing::deleteValue(hive, QStringLiteral("\\Run"), 2);
         testing::putU32(hive.bytes, 4096 + tray + 0x18, 0x40);
     },
     [] { return QStringList{}; }},
    // A live record in a larger cell than it needs: what the cell held before lies past it.
    {"RecordInTheTailOfAReusedCell",
     [](WrittenHive& hive) {
         const std::uint32_t node =
             nodeOf(hive, QStringLiteral("\\Software\\Vendor\\App\\Settings"));
         testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor\\App\\Settings"));
         const auto run = std::uint32_t(testing::cellSize(hive, node));
         testing::reuseFreeSpace(hive, node, run - 4, 8);
         const testing::ValueCells updater = hive.keys.at(QStringLiteral("\\Run")).values.at(0);
         testing::putU32(hive.bytes, testing::fieldAt(updater.vk, 0x04), 8);
         testing::putU32(hive.bytes, testing::fieldAt(updater.vk, 0x08), node);
     },
     [] {
         return QStringList{"U", QStringLiteral("  Level 4 07000000")};
     }},
    // Deleted, then made again: the deleted one is reported under the same path, once.
    {"NameMadeAgain",
     [](WrittenHive& hive) {
         const std::uint32_t node = nodeOf(hive, QStringLiteral("\\Software\\Vendor\\App"));
         testing::deleteKey(hive, QStringLiteral("\\Software\\Vendor\\App"));
         testing::putU32(hive.bytes, testing::fieldAt(node, 0x10), nodeOf(hive, QString()));
         std::memcpy(hive.bytes.data() + testing::fieldAt(node, 0x4c), "Run", 3);
     },
     [] {
         QStringList lines = appLines(QString());
         lines[0] =
             QStringLiteral("K Run @%1").arg(stampOf(QStringLiteral("\\Software\\Vendor\\App")));
         lines[3] = QStringLiteral("K Run\\Settings @%1")
                        .arg(stampOf(QStringLiteral("\\Software\\Vendor\\App\\Settings")));
         return lines;
     }},
};

INSTANTIATE_TEST_SUITE_P(WrittenHives, Deletions, ::testing::ValuesIn(deletionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hive whose last bin is one free cell of crafted records: key nodes whose parents run in
// one long loop (some their own parents), each naming the whole cell as its value list, and
// value keys each claiming the whole cell as data. Read naively, the chains never end, every
// key reads every entry, every value copies the cell.
TEST(HostileDeadSpace, EndsInTimeAndMemoryInProportionToTheHive) {
    WrittenHive hive = sampleHive();
    constexpr std::uint32_t BinBytes = 1 << 20;
    constexpr std::uint32_t Pair = 0xc0; // a key node and a value key
    const auto bin = std::uint32_t(hive.bytes.size() - 4096);
    QByteArray content(BinBytes, '\0');
    std::memcpy(content.data(), "hbin", 4);
    testing::putU32(content, 4, bin);
    testing::putU32(content, 8, BinBytes);
    const std::uint32_t cell = bin + 32;
    testing::putU32(content, 32, BinBytes - 32);
    const std::uint32_t first = cell + 8;
    const std::uint32_t pairs = (BinBytes - 40) / Pair;
    std::size_t selfParents = 0;
    for (std::uint32_t i = 0; i < pairs; ++i) {
        const std::uint32_t nk = first + i * Pair;
        const std::size_t at = nk - bin;
        testing::putU32(content, at, 0x60);
        std::memcpy(content.data() + at + 4, "nk", 2);
        testing::putU16(content, at + 4 + 0x02, 0x20);
        const bool self = i % 97 == 0;
        selfParents += self;
        testing::putU32(content, at + 4 + 0x10, self ? nk : first + ((i + 1) % pairs) * Pair);
        testing::putU32(content, at + 4 + 0x24, 60000);
        testing::putU32(content, at + 4 + 0x28, cell);
        testing::putU16(content, at + 4 + 0x48, 1);
        content[qsizetype(at + 4 + 0x4c)] = 'k';
        const std::size_t vk = at + 0x60;
        testing::putU32(content, vk, 0x60);
        std::memcpy(content.data() + vk + 4, "vk", 2);
        testing::putU16(content, vk + 4 + 0x02, 1);
        testing::putU32(content, vk + 4 + 0x04, BinBytes - 64);
        testing::putU32(content, vk + 4 + 0x08, cell);
        testing::putU16(content, vk + 4 + 0x10, 1);
        content[qsizetype(vk + 4 + 0x14)] = 'v';
    }
    hive.bytes += content;
    testing::putU32(hive.bytes, 0x28, std::uint32_t(hive.bytes.size() - 4096));
    testing::fixChecksum(hive.bytes);

    QStringList warnings;
    const DeletedRecords records = findDeletedInBytes(hive.bytes, QStringLiteral("hostile.hive"),
                                                      [&](const QString& w) { warnings << w; });
    EXPECT_EQ(records.keys().size(), pairs - selfParents);
    std::size_t values = records.unassociated().size();
    std::size_t dataBytes = 0;
    for (const RecoveredKey& key : records.keys()) {
        EXPECT_TRUE(key.brokenAt) << "a key of the loop has a full path";
        EXPECT_LE(std::size_t(records.path(key).size()), MaxKeyDepth);
        values += key.values.size();
        for (const RecoveredValue& value : key.values)
            dataBytes += std::size_t(value.value.data.size());
    }
    for (const RecoveredValue& value : records.unassociated())
        dataBytes += std::size_t(value.value.data.size());
    EXPECT_EQ(values, pairs);
    EXPECT_LE(dataBytes, std::size_t(hive.bytes.size()));
    EXPECT_EQ(warnings.filter(QStringLiteral("dead space")).size(), 2)
        << warnings.join(u'\n').toStdString();
}

// Each recovered key's path, "partial " before a partial one.
QStringList keyPaths(const DeletedRecords& records) {
    QStringList paths;
    for (const RecoveredKey& key : records.keys())
        paths << (key.brokenAt ? QStringLiteral("partial ") : QString()) +
                     records.path(key).join(u'\\');
    return paths;
}

QString sharedHive(const QString& name) {
    return testing::sharedHives().filePath(name);
}

// The ground truth its makers state: one deleted key 456 holding v = "123456", and the value v2 =
// "456" that the live key 123 held last (its value list still names it past its count).
TEST(DeletedFixtures, YarpDeletedDataExactly) {
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures";
    const DeletedRecords records =
        findDeletedInFile(sharedHive(QStringLiteral("yarp-deleted-data")), {});
    EXPECT_EQ(dump(records).join(u'\n').toStdString(),
              QStringList({QStringLiteral("K 456 @131345181379802944"), textLine("v", "123456"),
                           "L 123", textLine("v2", "456")})
                  .join(u'\n')
                  .toStdString());
}

TEST(DeletedFixtures, YarpDeletedTreeComesBackAsATree) {
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures";
    const QStringList paths =
        keyPaths(findDeletedInFile(sharedHive(QStringLiteral("yarp-deleted-tree")), {}));
    EXPECT_EQ(paths.join(u'\n').toStdString(),
              QStringList({"1\\2\\3", "1\\2\\3\\4", "1\\2\\3\\4\\5", "1\\2\\3\\4\\New Key #1"})
                  .join(u'\n')
                  .toStdString());
}

// Explorer's deleted BagMRU keys, under the live BagMRU they were deleted from.
TEST(DeletedFixtures, DeletedShellBagsUnderTheirLiveParent) {
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures";
    const QStringList paths = keyPaths(
        findDeletedInFile(sharedHive(QStringLiteral("real-usrclass-win7-deleted-bags.dat")), {}));
    const QString shell = QStringLiteral("Local Settings\\Software\\Microsoft\\Windows\\Shell\\");
    for (const char* bag : {"BagMRU\\1", "BagMRU\\1\\0", "BagMRU\\1\\0\\0", "BagMRU\\1\\0\\0\\0"})
        EXPECT_TRUE(paths.contains(shell + QLatin1String(bag))) << bag;
}

// The file offsets of the keys reglookup-recover (Debian's reglookup) recovers from the hive.
std::optional<std::set<std::uint32_t>> reglookupKeys(const QString& hive) {
    QProcess reglookup;
    reglookup.start(QStringLiteral("reglookup-recover"), {hive});
    if (!reglookup.waitForFinished(120000) || reglookup.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    std::set<std::uint32_t> offsets;
    for (const QByteArray& line : reglookup.readAllStandardOutput().split('\n'))
        if (const QList<QByteArray> fields = line.split(',');
            fields.size() > 2 && fields[2] == "KEY")
            offsets.insert(fields[0].toUInt(nullptr, 16));
    return offsets;
}

// Why a key node that reglookup-recover reports is none to us, or nothing: it lies past the hive
// bins the base block gives (Windows reads no further), or it fails a check no key node Windows
// writes fails (a control character in its name, more values than the hive has room for).
QString whyLeftOut(const QByteArray& file, std::uint32_t offset) {
    std::uint32_t binsSize = 0;
    std::memcpy(&binsSize, file.constData() + 0x28, 4);
    if (offset >= 4096 + std::uint64_t(binsSize))
        return QStringLiteral("past the hive bins");
    const QByteArray nk = file.mid(offset + 4, 0x4c);
    const auto u16 = [&](int at) {
        return std::uint16_t(std::uint8_t(nk[at]) | std::uint8_t(nk[at + 1]) << 8);
    };
    std::uint32_t values = 0;
    std::memcpy(&values, nk.constData() + 0x24, 4);
    if (values > binsSize / 4)
        return QStringLiteral("more values than the bins hold");
    const QByteArray name = file.mid(offset + 4 + 0x4c, u16(0x48));
    const bool compressed = u16(0x02) & 0x20;
    for (qsizetype i = 0; i < name.size(); i += compressed ? 1 : 2)
        if (std::uint8_t(name[i]) < 0x20 && (compressed || name[i + 1] == 0))
            return QStringLiteral("a control character in its name");
    return {};
}

class AgainstReglookup : public ::testing::TestWithParam<const char*> {};

// Every key reglookup-recover finds, we find too, but for those it finds for a stated reason
// that does not hold for us. Both read the file as on disk, its logs unapplied.
TEST_P(AgainstReglookup, FindsEveryKeyItFinds) {
    if (!testing::sharedHives().exists())
        GTEST_SKIP() << "no shared fixtures";
    if (QStandardPaths::findExecutable(QStringLiteral("reglookup-recover")).isEmpty())
        GTEST_SKIP() << "reglookup is not installed (scripts/deps.sh --tests installs it)";
    QTemporaryDir dir;
    const QString name = QString::fromLatin1(GetParam());
    const QString hive = dir.filePath(name);
    ASSERT_TRUE(testing::placeFixture(
        testing::sharedHives().exists(name) ? name : name + QStringLiteral(".xz"), hive));
    const auto theirs = reglookupKeys(hive);
    ASSERT_TRUE(theirs);
    std::set<std::uint32_t> ours;
    const DeletedRecords records = findDeletedInFile(hive, {}, Logs::Ignore);
    for (const RecoveredKey& key : records.keys())
        ours.insert(key.offset + 4096);
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    for (const std::uint32_t offset : *theirs)
        if (!ours.count(offset)) {
            EXPECT_FALSE(whyLeftOut(bytes, offset).isEmpty())
                << "the key at 0x" << std::hex << offset;
        }
    EXPECT_GE(ours.size(), theirs->size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AgainstReglookup,
    ::testing::Values("real-usrclass-win7-deleted-bags.dat", "yarp-deleted-data",
                      "yarp-deleted-tree", "yarp-effective-size", "real-ntuser-win7-02.dat",
                      "real-ntuser-win10-dirty.dat", "real-ntuser-win11-dirty.dat",
                      "real-usrclass-win10-dirty.dat", "real-usrclass-win10-02-dirty.dat",
                      "dirty-system-win10", "real-sam-win10-01", "real-bcd-01"),
    [](const auto& info) { return testing::testName(info.param); });

} // namespace
} // namespace quernix::hive
