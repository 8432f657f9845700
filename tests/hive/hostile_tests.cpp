// Shapes no writer makes but a hostile file can: cells that overlap, offsets listed again and
// again. Each must cost time and memory in proportion to the file.
#include "registry/hive/hive_file.h"
#include "tests/support/hive_writer.h"

#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

using testing::putU16;
using testing::putU32;

// A bin laid out by hand at the end of a written hive; the root's lists can then be pointed at
// its cells.
class HandBin {
public:
    explicit HandBin(testing::WrittenHive& hive)
        : hive_(hive), start_(std::uint32_t(hive.bytes.size() - 4096)), content_(32, '\0') {}

    // An allocated cell holding `data`; its cell offset.
    std::uint32_t cell(const QByteArray& data) {
        const std::uint32_t size = std::uint32_t(4 + data.size() + 7) / 8 * 8;
        const std::uint32_t offset = raw(QByteArray(4, '\0') + data);
        content_.append(QByteArray(qsizetype(size - 4 - data.size()), '\0'));
        putU32(content_, offset - start_, 0u - size);
        return offset;
    }
    // Bytes as they are, size fields and all; the cell offset of their start.
    std::uint32_t raw(const QByteArray& bytes) {
        const auto offset = std::uint32_t(start_ + content_.size());
        content_.append(bytes);
        return offset;
    }
    QByteArray& content() { return content_; }
    std::uint32_t start() const { return start_; }

    // Writes the bin header and the hive's new bins size.
    void close() {
        content_.append(QByteArray((4096 - content_.size() % 4096) % 4096, '\0'));
        std::memcpy(content_.data(), "hbin", 4);
        putU32(content_, 4, start_);
        putU32(content_, 8, std::uint32_t(content_.size()));
        hive_.bytes += content_;
        putU32(hive_.bytes, 0x28, std::uint32_t(hive_.bytes.size() - 4096));
        testing::fixChecksum(hive_.bytes);
    }

private:
    testing::WrittenHive& hive_;
    std::uint32_t start_;
    QByteArray content_;
};

QByteArray vkCell(std::uint32_t dword) {
    QByteArray vk(0x14, '\0');
    std::memcpy(vk.data(), "vk", 2);
    putU32(vk, 0x04, 4 | 0x80000000u);
    putU32(vk, 0x08, dword);
    putU32(vk, 0x0c, regtype::Dword);
    return vk;
}

struct Opened {
    OpenedHive hive;
    QStringList warnings;
};

Opened open(const QByteArray& bytes) {
    Opened opened;
    opened.hive = hive::readBytes(bytes, QStringLiteral("HOSTILE"),
                                  [&](const QString& w) { opened.warnings << w; });
    return opened;
}

testing::WrittenHive emptyRootHive() {
    return testing::writeHive({QStringLiteral("ROOT"), {}, {}});
}

// Points the root's count and list fields at a hand-made list.
struct RootList {
    std::size_t countField;
    std::size_t listField;
};
constexpr RootList Subkeys{0x14, 0x1c};
constexpr RootList Values{0x24, 0x28};
void pointRootAt(testing::WrittenHive& hive, RootList which, std::uint32_t count,
                 std::uint32_t list) {
    const std::uint32_t root = hive.keys.at(QString()).nk;
    putU32(hive.bytes, testing::fieldAt(root, which.countField), count);
    putU32(hive.bytes, testing::fieldAt(root, which.listField), list);
}

// Listed twice over, 400,000 entries hold 200,000 values: each is kept once, and the warnings
// about it stop at the cap.
TEST(HostileHive, ValuesListedTwiceAreKeptOnceWithCappedWarnings) {
    constexpr std::uint32_t Distinct = 200000;
    testing::WrittenHive hive = emptyRootHive();
    HandBin bin(hive);
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < Distinct; ++i)
        values.push_back(bin.cell(vkCell(i)));
    QByteArray list(qsizetype(Distinct) * 8, '\0');
    for (std::uint32_t i = 0; i < 2 * Distinct; ++i)
        putU32(list, i * 4, values[i % Distinct]);
    const std::uint32_t listCell = bin.cell(list);
    bin.close();
    pointRootAt(hive, Values, 2 * Distinct, listCell);

    const Opened opened = open(hive.bytes);
    EXPECT_EQ(opened.hive.root->valueCount(), Distinct);
    ASSERT_FALSE(opened.warnings.isEmpty());
    EXPECT_TRUE(opened.warnings.front().contains(QStringLiteral("twice")))
        << opened.warnings.front().toStdString();
    EXPECT_LE(opened.warnings.size(), 101);
}

// Leaves that start 16 bytes apart, each running to the end of the same region, hold the
// region's entries over and over: 4,096 of them read as some 30 million entries.
TEST(HostileHive, OverlappingSubkeyListsAreCutToWhatTheHiveCanHold) {
    constexpr std::uint32_t Leaves = 4096;
    testing::WrittenHive hive = emptyRootHive();
    HandBin bin(hive);
    const std::uint32_t child = bin.cell([] {
        QByteArray nk(0x4c + 1, '\0');
        std::memcpy(nk.data(), "nk", 2);
        putU16(nk, 0x02, 0x20);
        putU32(nk, 0x1c, 0xffffffff);
        putU32(nk, 0x28, 0xffffffff);
        putU16(nk, 0x48, 1);
        nk[0x4c] = 'k';
        return nk;
    }());
    const std::uint32_t region = bin.raw(QByteArray());
    const std::uint32_t regionEnd = region + Leaves * 16;
    std::vector<std::uint32_t> leaves;
    for (std::uint32_t k = 0; k < Leaves; ++k) {
        const std::uint32_t leaf = region + k * 16;
        QByteArray slot(16, '\0');
        putU32(slot, 0, 0u - (regionEnd - leaf));
        std::memcpy(slot.data() + 4, "li", 2);
        putU16(slot, 6, 0xffff);
        putU32(slot, 8, child);
        putU32(slot, 12, child);
        bin.raw(slot);
        leaves.push_back(leaf);
    }
    QByteArray indexRoot(4 + 4 * qsizetype(Leaves), '\0');
    std::memcpy(indexRoot.data(), "ri", 2);
    putU16(indexRoot, 2, std::uint16_t(Leaves));
    for (std::uint32_t k = 0; k < Leaves; ++k)
        putU32(indexRoot, 4 + 4 * k, leaves[k]);
    const std::uint32_t list = bin.cell(indexRoot);
    bin.close();
    pointRootAt(hive, Subkeys, 1, list);

    const Opened opened = open(hive.bytes);
    EXPECT_EQ(opened.hive.root->subkeyCount(), 1u);
    EXPECT_TRUE(opened.warnings.filter(QStringLiteral("more entries than")).size() == 1)
        << opened.warnings.join(u'\n').toStdString();
}

// One 16,344-byte segment listed a thousand times would make a value of 16 MB.
TEST(HostileHive, BigDataLargerThanTheHiveIsLeftOut) {
    constexpr std::uint32_t Segments = 1000;
    testing::WrittenHive hive = emptyRootHive();
    HandBin bin(hive);
    const std::uint32_t segment = bin.cell(QByteArray(16344, 's'));
    QByteArray segmentList(4 * qsizetype(Segments), '\0');
    for (std::uint32_t i = 0; i < Segments; ++i)
        putU32(segmentList, 4 * i, segment);
    const std::uint32_t listCell = bin.cell(segmentList);
    QByteArray db(8, '\0');
    std::memcpy(db.data(), "db", 2);
    putU16(db, 2, std::uint16_t(Segments));
    putU32(db, 4, listCell);
    const std::uint32_t dbCell = bin.cell(db);
    QByteArray vk = vkCell(0);
    putU32(vk, 0x04, Segments * 16344);
    putU32(vk, 0x08, dbCell);
    putU32(vk, 0x0c, regtype::Binary);
    QByteArray valueList(4, '\0');
    putU32(valueList, 0, bin.cell(vk));
    const std::uint32_t valueListCell = bin.cell(valueList);
    bin.close();
    pointRootAt(hive, Values, 1, valueListCell);

    const Opened opened = open(hive.bytes);
    EXPECT_EQ(opened.hive.root->valueCount(), 0u);
    ASSERT_EQ(opened.warnings.size(), 1);
    EXPECT_TRUE(opened.warnings.front().contains(QStringLiteral("more than the hive")))
        << opened.warnings.front().toStdString();
}

} // namespace
} // namespace quernix::hive
