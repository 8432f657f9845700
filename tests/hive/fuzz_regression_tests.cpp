// Inputs the hive fuzzers once tripped on, and the fault shapes of the corruption table,
// replayed the way the fuzzer runs them: opened and walked whole through the control.
#include "tests/support/corruption_cases.h"
#include "tests/support/deleted_fuzz_target.h"
#include "tests/support/hive_fuzz_target.h"
#include "tests/support/log_bundle.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

TEST(HiveFuzzRegressions, ReplayWithoutFault) {
    const QDir dir(QStringLiteral(QUERNIX_HIVE_REGRESSIONS));
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    ASSERT_FALSE(names.isEmpty()) << "no inputs in " << QUERNIX_HIVE_REGRESSIONS;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(testing::openHiveAndWalk(file.readAll()), QString());
    }
}

TEST(ReplayFuzzRegressions, ReplayWithoutFault) {
    const QDir dir(QStringLiteral(QUERNIX_HIVE_LOG_REGRESSIONS));
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    ASSERT_FALSE(names.isEmpty()) << "no inputs in " << QUERNIX_HIVE_LOG_REGRESSIONS;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        testing::replayAndWalk(file.readAll());
    }
}

TEST(DeletedFuzzRegressions, ScanWithoutFault) {
    const QDir dir(QStringLiteral(QUERNIX_DELETED_REGRESSIONS));
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("README.md"));
    ASSERT_FALSE(names.isEmpty()) << "no inputs in " << QUERNIX_DELETED_REGRESSIONS;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(testing::scanDeletedAndCheck(file.readAll()), QString());
    }
}

TEST(HiveFuzzRegressions, CorruptionsWalkThroughTheControl) {
    for (const testing::Corruption& corruption : testing::corruptions()) {
        SCOPED_TRACE(corruption.name);
        testing::WrittenHive hive = testing::smallHive();
        corruption.mutate(hive);
        EXPECT_EQ(testing::openHiveAndWalk(hive.bytes), QString());
    }
}

} // namespace
} // namespace quernix::hive
