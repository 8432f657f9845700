// The summary of a disk image, which quernix info tells, lists its volumes, whether each holds an
// installation, and its snapshots.
#include "registry/model/source_error.h"
#include "registry/sources/image_summary.h"
#include "tests/support/shell_run.h"
#include "tests/support/test_images.h"
#include "tests/support/test_names.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using testing::testImages;

// A volume as "offset size description file-system installation".
QStringList volumesOf(const ImageSummary& summary) {
    QStringList volumes;
    // Each arg call fills the lowest-numbered markers still left, so the calls must keep the order
    // of the fields; the third call fills two at once. A volume of 16777216 bytes at 1048576 comes
    // out as "1048576 16777216 NTFS / exFAT (0x07) NTFS installed".
    for (const VolumeSummary& described : summary.volumes)
        volumes << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(described.volume.offset)
                       .arg(described.volume.size)
                       .arg(described.volume.description, described.volume.fileSystem)
                       .arg(described.installation ? "installed" : "empty");
    return volumes;
}

struct Summarised {
    const char* image;
    const char* table;
    const char* volumes; // one a line, as volumesOf gives them
};

// Offsets and sizes are in bytes. In two.raw the second volume starts right where the first ends:
// 1048576 + 16777216 = 17825792. The last image is a bare volume, so it starts at 0, and it is the
// one case here that holds no installation.
const Summarised Summaries[] = {
    {"mbr.raw", "MBR", "1048576 16777216 NTFS / exFAT (0x07) NTFS installed"},
    {"gpt.raw", "GPT", "1048576 16777216 GPT partition NTFS installed"},
    {"two.raw", "MBR",
     "1048576 16777216 NTFS / exFAT (0x07) NTFS installed\n"
     "17825792 16777216 NTFS / exFAT (0x07) NTFS installed"},
    {"empty.ntfs", "", "0 16777216 whole disk NTFS empty"},
};

class ImageSummaryOf : public ::testing::TestWithParam<Summarised> {};

TEST_P(ImageSummaryOf, ListsItsVolumesAndInstallations) {
    // GTEST_SKIP returns from the test body, so nothing below runs without the images.
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const ImageSummary summary =
        summariseImage(testImages().image(QLatin1String(GetParam().image)));
    EXPECT_EQ(summary.partitionTable, QLatin1String(GetParam().table));
    // The volumes are compared as one text, so a missing, extra or reordered volume fails as
    // surely as a wrong field, and the message shows both lists whole.
    EXPECT_EQ(volumesOf(summary).join(u'\n').toStdString(), GetParam().volumes);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageSummaryOf, ::testing::ValuesIn(Summaries),
                         [](const auto& info) { return testing::testName(info.param.image); });

// It runs over the shared list of image kinds, so a kind added there gets both tests below.
class SummaryOfEveryKind : public ::testing::TestWithParam<testing::ImageKind> {};

TEST_P(SummaryOfEveryKind, ListsItsNtfsVolumeAndTheInstallation) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const ImageSummary summary = summariseImage(testImages().image(QLatin1String(GetParam().file)));
    // This has to stop the test on failure, since front() of an empty list is undefined.
    ASSERT_EQ(summary.volumes.size(), 1u);
    EXPECT_EQ(summary.volumes.front().volume.fileSystem, u"NTFS");
    EXPECT_TRUE(summary.volumes.front().installation);
}

// What quernix info tells of it: the volume, and the installation on it as Windows names itself.
TEST_P(SummaryOfEveryKind, IsWhatInfoTells) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    QTemporaryDir dir;
    // The program runs with the temporary directory as its working directory. The image's path
    // stands between single quotes in the shell command, so spaces in it do no harm, but a single
    // quote would end it early.
    const auto run = testing::runShell(
        dir.path(), QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("\"$Q\" info '%1'").arg(testImages().image(QLatin1String(GetParam().file))));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString told = QString::fromUtf8(run.out);
    // Each line is looked for on its own anywhere in the output, so the order of the lines is not
    // compared.
    for (const char* line :
         {"kind: disk image", "volume: 1", "file_system: NTFS", "windows_installation: yes",
          "product_name: Windows 10 Pro", "current_build: 19045", "snapshots: none"})
        EXPECT_TRUE(told.contains(QLatin1String(line))) << line << " in\n" << told.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SummaryOfEveryKind, ::testing::ValuesIn(testing::ImageKinds),
                         [](const auto& info) { return testing::testName(info.param.file); });

// The macro must expand to a string literal, as the compiler joins it to the rest of the path.
const QString VssFixture = QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/vsstest.qcow2");

// quernix info tells the shadow copies with their creation times.
TEST(ImageInfo, ListsTheShadowCopiesWithTheirCreationTimes) {
    if (!QFile::exists(VssFixture))
        GTEST_SKIP() << "no shared fixture " << VssFixture.toStdString();
    QTemporaryDir dir;
    const auto run = testing::runShell(dir.path(), QStringLiteral(QUERNIX_PROGRAM),
                                       QStringLiteral("\"$Q\" info '%1'").arg(VssFixture));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString told = QString::fromUtf8(run.out);
    // The times are in UTC, to the millisecond. Which time stands under which snapshot is not
    // compared here, only that each is told.
    for (const char* line :
         {"kind: disk image", "format: qcow2", "partition_table: none", "file_system: NTFS",
          "windows_installation: no", "snapshot: 1", "created: 2013-12-03T06:35:09.736Z",
          "snapshot: 2", "created: 2013-12-03T06:37:48.919Z"})
        EXPECT_TRUE(told.contains(QLatin1String(line))) << line << " in\n" << told.toStdString();
}

TEST(ImageInfo, TellsTheInstallationOnEachVolume) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    QTemporaryDir dir;
    const auto run = testing::runShell(
        dir.path(), QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("\"$Q\" info '%1'").arg(testImages().image(QStringLiteral("two.raw"))));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString told = QString::fromUtf8(run.out);
    // Counted rather than merely found, because one volume's line would satisfy a search even if
    // the other volume were told as empty.
    EXPECT_EQ(told.count(QStringLiteral("windows_installation: yes")), 2) << told.toStdString();
    // The search heeds letter case, so the path must be told with exactly these capitals, and
    // under the second volume's name.
    EXPECT_TRUE(told.contains(QStringLiteral("(volume 2)/WINDOWS/system32/CONFIG/SYSTEM")))
        << told.toStdString();
}

TEST(ImageSummary, OfWhatIsNoImageIsAnError) {
    // A text file from the fixtures' folder serves as the file that is no image. The type of the
    // exception is checked, not its message.
    EXPECT_THROW(summariseImage(QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/PROVENANCE.md")),
                 SourceError);
}

} // namespace
} // namespace quernix
