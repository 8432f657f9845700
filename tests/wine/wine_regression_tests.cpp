#include "tests/support/registry_views.h"
#include "tests/support/wine_fuzz_target.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Inputs the fuzzer once found faults with, replayed on every build (with or without clang).
TEST(WineRegressions, ReadAndWalkCleanly) {
    const QDir dir(QStringLiteral(QUERNIX_WINE_REGRESSIONS));
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        if (name == QLatin1String("README.md"))
            continue;
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(quernix::testing::readTwiceAndWalk(file.readAll()), QString())
            << name.toStdString();
    }
}

} // namespace
