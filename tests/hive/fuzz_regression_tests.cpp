// Inputs the hive fuzzer once tripped on, replayed as it runs them.
#include "control_walk.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

TEST(HiveFuzzRegressions, ReplayWithoutFault) {
    const QDir dir(QStringLiteral(QUERNIX_HIVE_REGRESSIONS));
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (name == QStringLiteral("README.md"))
            continue;
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        testing::openAndWalk(file.readAll());
    }
}

} // namespace
} // namespace quernix::hive
