// Inputs the hive fuzzers once tripped on, and the fault shapes of the corruption table,
// replayed the way the fuzzers run them: walked whole through the control, or scanned for
// deleted records.
#include "tests/support/corruption_cases.h"
#include "tests/support/deleted_fuzz_target.h"
#include "tests/support/hive_fuzz_target.h"
#include "tests/support/log_bundle.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

// Hands each input kept in the folder to `replay`; there must be some.
void replayEach(const char* folder, const std::function<void(const QByteArray&)>& replay) {
    const QDir dir(QString::fromUtf8(folder));
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    ASSERT_FALSE(names.isEmpty()) << "no inputs in " << folder;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        replay(file.readAll());
    }
}

TEST(HiveFuzzRegressions, ReplayWithoutFault) {
    replayEach(QUERNIX_HIVE_REGRESSIONS, [](const QByteArray& input) {
        EXPECT_EQ(testing::openHiveAndWalk(input), QString());
    });
}

TEST(ReplayFuzzRegressions, ReplayWithoutFault) {
    replayEach(QUERNIX_HIVE_LOG_REGRESSIONS,
               [](const QByteArray& input) { testing::replayAndWalk(input); });
}

TEST(DeletedFuzzRegressions, ScanWithoutFault) {
    replayEach(QUERNIX_DELETED_REGRESSIONS, [](const QByteArray& input) {
        EXPECT_EQ(testing::scanDeletedAndCheck(input), QString());
    });
}

// A value with no data still names a data cell; that cell is no big data record, so the
// offset of a segment list read from it can lie anywhere, past the bins too.
TEST(DeletedFuzzRegressions, ValueWithoutDataNamingACell) {
    testing::WrittenHive hive = testing::smallHive();
    const testing::KeyCells& key = hive.keys.at(QStringLiteral("\\a"));
    testing::putU32(hive.bytes, testing::fieldAt(key.values[0].vk, 4), 0);
    EXPECT_EQ(testing::scanDeletedAndCheck(hive.bytes), QString());
}

TEST(HiveFuzzRegressions, CorruptionsWalkThroughTheControlAndScanForDeletedRecords) {
    for (const testing::Corruption& corruption : testing::corruptions()) {
        SCOPED_TRACE(corruption.name);
        testing::WrittenHive hive = testing::smallHive();
        corruption.mutate(hive);
        EXPECT_EQ(testing::openHiveAndWalk(hive.bytes), QString());
        EXPECT_EQ(testing::scanDeletedAndCheck(hive.bytes), QString());
    }
}

} // namespace
} // namespace quernix::hive
