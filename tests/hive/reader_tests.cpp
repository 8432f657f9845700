// The reader on hives our test writer makes: what is written comes back, and hivex agrees.
#include "hivex_oracle.h"
#include "registry/hive/hive_file.h"
#include "registry/model/source_error.h"
#include "tests/support/hive_writer.h"
#include "tests/support/key_dump.h"
#include "tests/support/utf16.h"

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quernix::hive {
namespace {

using testing::TreeKey;

QByteArray bytesOf(int size, char fill) {
    return QByteArray(size, fill);
}

// Names and data that exercise every way the format stores them.
TreeKey sampleTree() {
    TreeKey root{
        QStringLiteral("ROOT"), {}, {{QString(), regtype::Sz, testing::utf16z("root default")}}};
    TreeKey data{QStringLiteral("Data"), {}, {}};
    // The format keeps data of up to four bytes inside the value record and, from minor version 4
    // on, splits data longer than 16344 bytes into segments, so the sizes sit on both sides of
    // each limit. Each fill letter follows from the size, so mixed-up data shows: 16343 % 26 is
    // 15, giving 'p', while 16344 gives 'q'.
    for (int size : {0, 1, 3, 4, 5, 16343, 16344, 16345, 16344 * 3, 100000})
        data.values.push_back({QStringLiteral("size%1").arg(size), regtype::Binary,
                               bytesOf(size, char('a' + size % 26))});
    // Read little-endian, these bytes are 0xffffff3c, a number with its top bit set.
    data.values.push_back(
        {QStringLiteral("dword"), regtype::Dword, QByteArray("\x3c\xff\xff\xff", 4)});
    data.values.push_back({QStringLiteral("vendor"), 0xffff0012u, QByteArray("\x01\x02", 2)});
    data.values.push_back({QStringLiteral("zzz"), regtype::Sz, testing::utf16z("last")});
    // Added after zzz, so the values are not in name order. No further empty string is added to
    // close the list.
    data.values.push_back(
        {QStringLiteral("aaa"), regtype::MultiSz, testing::utf16z("a") + testing::utf16z("b")});
    TreeKey names{QStringLiteral("Names"), {}, {}};
    // Names that fit in Latin-1 can be stored one byte a character, the others need UTF-16, and
    // the emoji need surrogate pairs as well. The NUL sits inside an 8-character name, so code
    // that stops at a terminator would return only "zero". Each key holds a value of the same
    // name, which puts value names through the same cases.
    for (const QString& name :
         {QStringLiteral("abcd_äöüß"), QStringLiteral("weird™"), QStringLiteral("🌎🌏🌍"),
          QStringLiteral("zero") + QChar(u'\0') + QStringLiteral("key"),
          QStringLiteral("Software/Sourcetree"), QStringLiteral("Ωmega")})
        names.subkeys.push_back({name, {}, {{name, regtype::Dword, QByteArray(4, '\0')}}});
    TreeKey many{QStringLiteral("Many"), {}, {}};
    // Enough subkeys to need several lists: three at a leaf capacity of 1000, 358 at a capacity of
    // 7.
    for (int i = 0; i < 2500; ++i)
        many.subkeys.push_back({QStringLiteral("key%1").arg(i), {}, {}});
    root.subkeys = {data, names, many};
    return root;
}

// The caller must hold the returned pointer while the path is in use, since QTemporaryFile deletes
// its file when destroyed. The flush matters because the readers open the file by name and would
// miss bytes still buffered here.
std::unique_ptr<QTemporaryFile> saved(const QByteArray& bytes) {
    auto file = std::make_unique<QTemporaryFile>();
    EXPECT_TRUE(file->open());
    file->write(bytes);
    file->flush();
    return file;
}

struct VersionCase {
    std::uint32_t minor;
    std::size_t leafCapacity;
    bool sorted;
};

class WrittenHive : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WrittenHive, ReadsBackWhatWasWrittenAsHivexDoes) {
    testing::WriteOptions options;
    options.minorVersion = GetParam().minor;
    options.leafCapacity = GetParam().leafCapacity;
    options.sortSubkeys = GetParam().sorted;
    const TreeKey tree = sampleTree();
    const auto file = saved(testing::writeHive(tree, options).bytes);
    QStringList warnings;
    const OpenedHive hive =
        hive::openFile(file->fileName(), [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    EXPECT_FALSE(hive.dirty);
    EXPECT_EQ(hive.embeddedName, QStringLiteral("\\??\\C:\\test\\HIVE"));

    const testing::Comparison comparison = testing::compareWithHivex(file->fileName(), hive.root);
    ASSERT_TRUE(comparison.hivexOpened);
    EXPECT_TRUE(comparison.differences.isEmpty())
        << comparison.differences.join(u'\n').toStdString();
    EXPECT_EQ(comparison.hivexFailures, 0);
    // The root, its three subkeys, six keys under Names and 2500 under Many: 2510.
    EXPECT_EQ(comparison.keys, 1 + 3 + 6 + 2500);

    const auto data = hive.root->subkey(*hive.root->findSubkey(QStringLiteral("data")));
    const Value big = data->value(*data->findValue(QStringLiteral("SIZE100000")));
    EXPECT_EQ(big.data, bytesOf(100000, char('a' + 100000 % 26)));
    EXPECT_EQ(hive.root->value(0).data, testing::utf16z("root default"));
}

// Minor version 3 comes before segmented data, so its 100000-byte value takes another layout than
// under 4, 5 and 6. Capacity 7 forces many small subkey lists, and the last case leaves them
// unsorted.
INSTANTIATE_TEST_SUITE_P(Layouts, WrittenHive,
                         ::testing::Values(VersionCase{3, 1000, true}, VersionCase{5, 1000, true},
                                           VersionCase{6, 7, true}, VersionCase{4, 1000, false}));

TEST(HiveReader, FindsSubkeysIgnoringCaseInSortedAndUnsortedLists) {
    for (bool sorted : {true, false}) {
        testing::WriteOptions options;
        options.sortSubkeys = sorted;
        // Seven names at three a leaf need three leaves, so a lookup has to get past the first
        // one.
        options.leafCapacity = 3;
        TreeKey root{QStringLiteral("R"), {}, {}};
        for (const char* name : {"zeta", "Alpha", "mid", "ALPHA2", "beta", "ß", "Ä"})
            root.subkeys.push_back({QString::fromUtf8(name), {}, {}});
        const OpenedHive hive =
            hive::readBytes(testing::writeHive(root, options).bytes, QStringLiteral("t"), {});
        for (const char* name : {"ZETA", "alpha", "Mid", "alpha2", "BETA", "ß", "ä"}) {
            const auto index = hive.root->findSubkey(QString::fromUtf8(name));
            ASSERT_TRUE(index) << name << (sorted ? " sorted" : " unsorted");
            // A lookup that landed on a neighbour would also return an index, so the name found is
            // compared too.
            EXPECT_EQ(hive.root->subkeyName(*index).toUpper(), QString::fromUtf8(name).toUpper());
        }
        // alph is a prefix of Alpha, and zz sorts after zeta but before Ä, so a search must not
        // settle for the nearest entry.
        EXPECT_FALSE(hive.root->findSubkey(QStringLiteral("alph")));
        EXPECT_FALSE(hive.root->findSubkey(QStringLiteral("zz")));
    }
}

TEST(HiveReader, SaysHowItRecognisesHives) {
    EXPECT_TRUE(startsLikeHive("regf\x01\x00"));
    EXPECT_FALSE(startsLikeHive("reg"));
    EXPECT_FALSE(startsLikeHive("REGEDIT4"));
}

TEST(HiveReader, WarnsOnceAboutADirtyHiveAndReadsIt) {
    QByteArray bytes = testing::writeHive(sampleTree()).bytes;
    testing::putU32(bytes, 0x04, 7); // primary sequence number ahead of the secondary
    // The sequence number is among the bytes the checksum covers. A stale checksum would bring a
    // second warning and break the count of one below.
    testing::fixChecksum(bytes);
    QStringList warnings;
    const OpenedHive hive = hive::readBytes(bytes, QStringLiteral("dirty.dat"),
                                            [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(hive.dirty);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("dirty.dat: "))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("may be missing")));
    EXPECT_EQ(hive.root->subkeyCount(), 3u);
}

TEST(HiveReader, ReadsAHiveWithAWrongChecksumWithAWarning) {
    QByteArray bytes = testing::writeHive(sampleTree()).bytes;
    testing::putU32(bytes, 0x1fc, 0x12345678);
    QStringList warnings;
    const OpenedHive hive =
        hive::readBytes(bytes, QStringLiteral("sum"), [&](const QString& w) { warnings << w; });
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("checksum")));
    // Only the checksum field was changed, so the tree must equal that of the untouched hive.
    EXPECT_EQ(testing::dumpTree(hive.root),
              testing::dumpTree(hive::readBytes(testing::writeHive(sampleTree()).bytes,
                                                QStringLiteral("good"), {})
                                    .root));
}

TEST(HiveReader, RefusesAMissingFileNamingIt) {
    try {
        hive::openFile(QStringLiteral("/nonexistent/NTUSER.DAT"), {});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).contains(QStringLiteral("/nonexistent/NTUSER.DAT")));
    }
}

// Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
// here. A reader that opened it plainly would hang the test instead of failing it.
TEST(HiveReader, RefusesANamedPipeWithoutWaitingForAWriter) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("SYSTEM"));
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    try {
        hive::openFile(pipe, {});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  pipe + QStringLiteral(": a named pipe, not a regular file"));
    }
}

} // namespace
} // namespace quernix::hive
