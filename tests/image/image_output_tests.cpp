// Every file that reading a disk image reads (its segments, its extents, the disk it is backed
// by) is one that -o must not name.
#include "registry/sources/open_sources.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_images.h"
#include "tests/support/test_names.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::testImages;

struct ImageFiles {
    const char* image;
    std::vector<const char*> files; // what it reads, itself first
};

const ImageFiles ImagesFiles[] = {
    {"disk.E01", {"disk.E01", "disk.E02", "disk.E03", "disk.E04", "disk.E05"}},
    {"split.001", {"split.001", "split.002", "split.003", "split.004", "split.005"}},
    {"split.vmdk", {"split.vmdk", "split-s001.vmdk"}},
    {"flat.vmdk", {"flat.vmdk", "flat-flat.vmdk"}},
    {"sparse.vmdk", {"sparse.vmdk"}},
    {"backed.qcow2", {"backed.qcow2", "disk.qcow2"}},
    {"child.vhd", {"child.vhd", "parent.vhd"}},
    // It names its parent by a path of the machine that made it; the one beside it is read.
    {"child.vhdx", {"child.vhdx", "parent.vhdx"}},
    {"dynamic.vhdx", {"dynamic.vhdx"}},
};

// A table's test over the test images, skipped where they cannot be made.
template <typename Case> class OnTestImages : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!testImages().skipReason.isEmpty())
            GTEST_SKIP() << testImages().skipReason.toStdString();
    }
};

using ImageSourceFiles = OnTestImages<ImageFiles>;

TEST_P(ImageSourceFiles, AreEveryFileTheImageReads) {
    SourceRequest request;
    request.sources = {testImages().image(QLatin1String(GetParam().image))};
    QStringList listed;
    for (const SourceFile& file : sourceFiles(request)) {
        EXPECT_EQ(file.source, request.sources.front());
        listed << QFileInfo(file.file).canonicalFilePath();
    }
    QStringList expected;
    for (const char* file : GetParam().files)
        expected << QFileInfo(testImages().image(QLatin1String(file))).canonicalFilePath();
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageSourceFiles, ::testing::ValuesIn(ImagesFiles),
                         [](const auto& info) { return testing::testName(info.param.image); });

struct OverImageCase {
    const char* name;
    const char* command; // run in the images' folder; $F is the installation's folder
    const char* refused;
};

const OverImageCase OverImageCases[] = {
    {"a_later_segment", "$Q export -o disk.E03 disk.E01", "disk.E03"},
    {"a_split_raw_segment", "$Q export -o split.005 split.001", "split.005"},
    {"a_vmdk_extent", "$Q export -o split-s001.vmdk split.vmdk", "split-s001.vmdk"},
    {"the_backing_file", "$Q export -o disk.qcow2 backed.qcow2", "disk.qcow2"},
    {"a_differencing_disk_s_parent", "$Q export -o parent.vhdx child.vhdx", "parent.vhdx"},
    {"the_backing_file_in_a_diff", "$Q diff -o disk.qcow2 \"$F\" backed.qcow2", "disk.qcow2"},
};

using OutputOverImage = OnTestImages<OverImageCase>;

QByteArray digestOf(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

TEST_P(OutputOverImage, IsRefusedBeforeAnythingIsWritten) {
    const QString refused = testImages().image(QLatin1String(GetParam().refused));
    const QByteArray before = digestOf(refused);
    ASSERT_FALSE(before.isEmpty());
    const auto ran = testing::runShell(
        testImages().dir, QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("F='%1' %2").arg(testImages().folder, QLatin1String(GetParam().command)));
    EXPECT_EQ(ran.status, 2) << ran.err.toStdString();
    EXPECT_TRUE(ran.err.contains(QByteArray(GetParam().refused) + ", which the source"))
        << ran.err.toStdString();
    EXPECT_TRUE(ran.out.isEmpty());
    EXPECT_EQ(digestOf(refused), before);
}

INSTANTIATE_TEST_SUITE_P(Images, OutputOverImage, ::testing::ValuesIn(OverImageCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quernix
