// The export fuzzer's seeds and the inputs it once tripped on, replayed through its walk.
#include "tests/support/reg_file_fuzz_target.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quernix::regfile {
namespace {

TEST(FuzzReplay, SeedsAndRegressionsReadWithoutFault) {
    for (const char* folder : {QUERNIX_REGFILE_SEEDS, QUERNIX_REGFILE_REGRESSIONS}) {
        const QDir dir(QString::fromUtf8(folder));
        ASSERT_TRUE(dir.exists()) << folder;
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            SCOPED_TRACE(name.toStdString());
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            EXPECT_EQ(testing::readRegFileAndWalk(bytes), QString());
            // Every prefix of a small file, as a cut-off download would leave it.
            if (bytes.size() <= 4096) {
                for (qsizetype size = 0; size < bytes.size(); ++size) {
                    EXPECT_EQ(testing::readRegFileAndWalk(bytes.left(size)), QString())
                        << size << " bytes";
                }
            }
        }
    }
}

} // namespace
} // namespace quernix::regfile
