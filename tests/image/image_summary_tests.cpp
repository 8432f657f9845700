// The summary of a disk image lists its volumes, their installations and their snapshots.
#include "registry/model/source_error.h"
#include "registry/sources/image_summary.h"
#include "tests/support/test_images.h"

#include <QFile>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::testImages;

struct Summarised {
    const char* image;
    const char* lines; // the lines after the first, which names the image
};

const Summarised Summaries[] = {
    {"mbr.raw", "  volume 1: at byte 1048576, 16777216 bytes, NTFS / exFAT (0x07): NTFS\n"
                "    Windows installation"},
    {"gpt.raw", "  volume 1: at byte 1048576, 16777216 bytes, GPT partition: NTFS\n"
                "    Windows installation"},
    {"two.raw", "  volume 1: at byte 1048576, 16777216 bytes, NTFS / exFAT (0x07): NTFS\n"
                "    Windows installation\n"
                "  volume 2: at byte 17825792, 16777216 bytes, NTFS / exFAT (0x07): NTFS\n"
                "    Windows installation"},
    {"empty.ntfs", "  volume 1: at byte 0, 16777216 bytes, whole disk: NTFS\n"
                   "    no Windows installation"},
};

class ImageSummaryOf : public ::testing::TestWithParam<Summarised> {};

TEST_P(ImageSummaryOf, ListsItsVolumesAndInstallations) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const QStringList lines =
        summaryLines(summariseImage(testImages().image(QLatin1String(GetParam().image))));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith(testImages().image(QLatin1String(GetParam().image))))
        << lines.front().toStdString();
    EXPECT_EQ(lines.mid(1).join(u'\n').toStdString(), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageSummaryOf, ::testing::ValuesIn(Summaries),
                         [](const auto& info) {
                             std::string name = info.param.image;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

class SummaryOfEveryKind : public ::testing::TestWithParam<testing::ImageKind> {};

TEST_P(SummaryOfEveryKind, ListsItsNtfsVolumeAndTheInstallation) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const QString image = testImages().image(QLatin1String(GetParam().file));
    const QStringList lines = summaryLines(summariseImage(image));
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(image + QStringLiteral(": "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  volume 1: at byte ")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": NTFS"))) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("    Windows installation"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SummaryOfEveryKind, ::testing::ValuesIn(testing::ImageKinds),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(ImageSummary, ListsTheShadowCopiesWithTheirCreationTimes) {
    const QString fixture = QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/vsstest.qcow2");
    if (!QFile::exists(fixture))
        GTEST_SKIP() << "no shared fixture " << fixture.toStdString();
    const QStringList lines = summaryLines(summariseImage(fixture));
    EXPECT_EQ(
        lines.join(u'\n').toStdString(),
        (fixture + QStringLiteral(": qcow2 disk image, 1073741824 bytes, a file system from "
                                  "byte 0, no partition table\n"
                                  "  volume 1: at byte 0, 1073741824 bytes, whole disk: NTFS\n"
                                  "    no Windows installation\n"
                                  "    snapshot 1: created 2013-12-03T06:35:09.736Z\n"
                                  "    snapshot 2: created 2013-12-03T06:37:48.919Z"))
            .toStdString());
}

TEST(ImageSummary, OfWhatIsNoImageIsAnError) {
    EXPECT_THROW(summariseImage(QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/PROVENANCE.md")),
                 SourceError);
}

} // namespace
} // namespace quernix
