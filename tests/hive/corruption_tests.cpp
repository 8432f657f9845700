// One mutation each of a small valid hive: every one ends in a clear error, or in the damaged
// entry left out with a warning; never in a crash or an endless walk.
#include "registry/hive/hive_file.h"
#include "registry/hive/regf_format.h"
#include "registry/model/source_error.h"
#include "tests/support/corruption_cases.h"
#include "tests/support/hive_writer.h"
#include "tests/support/key_dump.h"
#include "tests/support/test_names.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

using testing::Corruption;
using testing::corruptions;
using testing::Outcome;
using testing::smallHive;
using testing::smallTree;

// The path of key b1 under b, as the writer's key map spells it: a leading backslash for each
// level, and the empty string for the root.
const QString B1 = QStringLiteral("\\b\\b1");

class HiveCorruption : public ::testing::TestWithParam<Corruption> {};

TEST_P(HiveCorruption, EndsInAClearErrorOrALeftOutEntry) {
    const Corruption& corruption = GetParam();
    testing::WrittenHive hive = smallHive();
    // Dumped before the mutation, which changes the same bytes in place.
    const QStringList original =
        testing::dumpTree(hive::readBytes(hive.bytes, QStringLiteral("good"), {}).root);
    corruption.mutate(hive);
    QStringList warnings;
    const auto collect = [&](const QString& w) { warnings << w; };
    if (corruption.outcome == Outcome::Refused) {
        try {
            hive::readBytes(hive.bytes, QStringLiteral("BAD.DAT"), collect);
            FAIL() << "opened";
        } catch (const SourceError& e) {
            // The message has to open with the name given to readBytes, so the user can tell which
            // file was refused. An exception of another type is not caught here and fails the
            // test.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("BAD.DAT: ")))
                << e.what();
        }
        return;
    }
    const QStringList dump =
        testing::dumpTree(hive::readBytes(hive.bytes, QStringLiteral("BAD.DAT"), collect).root);
    if (corruption.outcome == Outcome::Unchanged) {
        EXPECT_EQ(dump, original);
        return;
    }
    ASSERT_FALSE(warnings.isEmpty());
    for (const QString& warning : warnings)
        EXPECT_TRUE(warning.startsWith(QStringLiteral("BAD.DAT:")) &&
                    warning.contains(QStringLiteral("0x")))
            << warning.toStdString();
    // Compares in one direction: each line of the intact dump must be kept or gone as the case
    // says. Lines that only the damaged dump has are not looked for here.
    for (const QString& line : original) {
        // The entries of gone are prefixes, so one of them covers each line that starts with it.
        const bool expectedGone = std::any_of(corruption.gone.begin(), corruption.gone.end(),
                                              [&](const QString& g) { return line.startsWith(g); });
        if (!expectedGone) {
            EXPECT_TRUE(dump.contains(line)) << "lost " << line.toStdString();
        } else if (line != QString()) { // the root itself never goes
            EXPECT_FALSE(dump.contains(line)) << "kept " << line.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OneMutationEach, HiveCorruption, ::testing::ValuesIn(corruptions()),
                         [](const auto& info) { return testing::testName(info.param.name); });

TEST(HiveCorruption, EveryTruncatedPrefixIsRefusedOrShowsPartOfTheWhole) {
    testing::TreeKey tree = smallTree();
    tree.values.pop_back(); // no big value: a small file, so that every length is tried
    const QByteArray bytes = testing::writeHive(tree).bytes;
    ASSERT_LE(bytes.size(), 3 * 4096);
    const QStringList whole = testing::dumpTree(hive::readBytes(bytes, u"whole"_qs, {}).root);
    // A set, since a cut file is asked only whether its lines occur in the whole one, not in what
    // order.
    const QSet<QString> wholeLines(whole.begin(), whole.end());
    // Runs from the empty file to one byte short of the whole. The size bound above keeps this to
    // at most 12288 openings.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        QStringList cut;
        try {
            cut = testing::dumpTree(hive::readBytes(bytes.left(length), u"cut"_qs, {}).root);
        } catch (const SourceError&) {
            continue;
        }
        // What a cut file shows, it shows as the whole file does: nothing made up or garbled.
        for (const QString& line : cut)
            EXPECT_TRUE(wholeLines.contains(line))
                << "cut at " << length << ": " << line.toStdString();
    }
}

TEST(HiveCorruption, KeysDeeperThanWindowsAllowsAreLeftOut) {
    testing::TreeKey root{QStringLiteral("0"), {}, {}};
    testing::TreeKey* bottom = &root;
    for (int depth = 1; depth <= 600; ++depth) {
        bottom->subkeys.push_back({QString::number(depth), {}, {}});
        // The pointer stays valid because each subkey list gets just one element, so no later push
        // moves a key already linked.
        bottom = &bottom->subkeys.back();
    }
    QStringList warnings;
    const auto hive = hive::readBytes(testing::writeHive(root).bytes, QStringLiteral("deep"),
                                      [&](const QString& w) { warnings << w; });
    // The chain has 601 keys, 0 to 600, and one line for each key shown. 512 lines are keys 0 to
    // 511; key 512 is left out with the single warning, and those below it are never reached, so
    // they add none.
    EXPECT_EQ(testing::dumpTree(hive.root).size(), 512);
    EXPECT_EQ(warnings.size(), 1);
}

TEST(HiveCorruption, ReportsEachDamageOnceHoweverOftenItIsMet) {
    testing::WrittenHive hive = smallHive();
    // Cell offsets count from the end of the 4096-byte base block. The field written is the cell's
    // size, where a positive number marks a free cell, so b's list now names a key that is not in
    // use.
    testing::putU32(hive.bytes, 4096 + hive.keys.at(B1).nk, 0x60);
    QStringList warnings;
    const auto opened = hive::readBytes(hive.bytes, QStringLiteral("once"),
                                        [&](const QString& w) { warnings << w; });
    const std::size_t b = *opened.root->findSubkey(QStringLiteral("b"));
    EXPECT_EQ(opened.root->subkey(b)->subkeyCount(), 1u);
    EXPECT_EQ(opened.root->subkey(b)->subkeyCount(), 1u); // a fresh key object reads again
    EXPECT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
}

// A value is named by the start of its cell, as every other record is, whatever is wrong with its
// data.
struct ValueDataFault {
    const char* label;
    std::uint32_t dataSize; // what the value's DataSize field is made to say
};

class ValueDataDamage : public ::testing::TestWithParam<ValueDataFault> {};

TEST_P(ValueDataDamage, NamesTheValueByItsCell) {
    testing::TreeKey root{QStringLiteral("ROOT"), {}, {}};
    // Data of up to four bytes would sit inside the value record itself; 64 bytes get a cell of
    // their own, which the last fault below needs.
    root.values.push_back({QStringLiteral("v"), regtype::Binary, QByteArray(64, 'x')});
    testing::WrittenHive hive = testing::writeHive(root);
    const std::uint32_t vk = hive.keys.at(QString()).values.at(0).vk;
    testing::putU32(hive.bytes, testing::fieldAt(vk, regf::vk::DataSize), GetParam().dataSize);
    QStringList warnings;
    const auto opened = hive::readBytes(hive.bytes, QStringLiteral("value"),
                                        [&](const QString& w) { warnings << w; });
    // The damaged value is left out, yet the hive opens and its root can still be read.
    EXPECT_EQ(opened.root->valueCount(), 0u);
    ASSERT_EQ(warnings.size(), 1);
    // The cell starts 4 bytes before its record, at the cell's size field.
    const QString cell = QStringLiteral("0x%1").arg(4096 + vk, 0, 16);
    // The space after the offset keeps a longer number that merely starts with the same digits
    // from matching.
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("the value at file offset %1 ").arg(cell)))
        << warnings[0].toStdString() << " (the cell starts at " << cell.toStdString() << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ValueDataDamage,
    ::testing::Values(ValueDataFault{"resident data longer than its field", 0x80000008u},
                      ValueDataFault{"more data than the hive holds", 0x7fffffffu},
                      ValueDataFault{"more data than its cell holds", 200u}),
    [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix::hive
