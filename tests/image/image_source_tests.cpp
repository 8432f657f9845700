// The test installation on a disk image of each kind shows exactly what its folder shows.
#include "registry/image/disk_image.h"
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "registry/model/usable_cpus.h"
#include "registry/sources/image_installation.h"
#include "registry/sources/open_sources.h"
#include "tests/support/key_dump.h"
#include "tests/support/refuse_calls.h"
#include "tests/support/shell_run.h"
#include "tests/support/source_files.h"
#include "tests/support/test_images.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace quernix {
namespace {

using testing::ImageKind;
using testing::testImages;

// What one call to openSources gave: the registry roots, where a null entry is a root the source
// lacks, and the warnings in the order they were told.
struct Opened {
    Roots roots;
    QStringList warnings;
};

// The request pairs sources and choices by position, so one source goes with one choice. The
// default choice leaves the volume to openSources.
Opened openOne(const QString& source, ImageChoice choice = {}) {
    Opened opened;
    SourceRequest request;
    request.sources = {source};
    request.choices = {choice};
    opened.roots = openSources(request, [&](const QString& w) { opened.warnings << w; });
    return opened;
}

// How messages name the installation on the image's first volume.
QString nameOnImage(const QString& image) {
    // An .ntfs image is a bare volume with no partition table, so messages use its path alone. For
    // another kind, mbr.raw becomes "mbr.raw (volume 1)".
    return image.endsWith(u".ntfs") ? image : image + QStringLiteral(" (volume 1)");
}

class ImageOfInstallation : public ::testing::TestWithParam<ImageKind> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below can take the
        // images for granted.
        if (!testImages().skipReason.isEmpty())
            GTEST_SKIP() << testImages().skipReason.toStdString();
    }
    QString image() const { return testImages().image(QString::fromLatin1(GetParam().file)); }
};

TEST_P(ImageOfInstallation, ShowsWhatTheFolderShowsKeyForKey) {
    const Opened folder = openOne(testImages().folder);
    const Opened image = openOne(this->image());
    for (std::size_t root = 0; root < RootCount; ++root) {
        // Both sides must have the root or both lack it. The assertion ends the test on a
        // mismatch, so dumpTree is not handed a null key from one side.
        ASSERT_EQ(folder.roots[root] == nullptr, image.roots[root] == nullptr) << root;
        if (folder.roots[root]) {
            EXPECT_EQ(testing::dumpTree(image.roots[root]), testing::dumpTree(folder.roots[root]))
                << root;
        }
    }
    // The same choices and replays, told of the same files.
    QStringList expected = folder.warnings;
    // Rewrites the folder's path inside each expected warning to the name the image goes by, so
    // that only this naming may differ between the two lists. Order and count must match too, as
    // the lists are compared joined.
    expected.replaceInStrings(testImages().folder, nameOnImage(this->image()));
    EXPECT_EQ(image.warnings.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // The comparison above would also hold if neither source had replayed the logs, so the
    // recovery message itself is asked for when the installation has a dirty hive.
    if (testImages().dirtyHive) {
        EXPECT_TRUE(image.warnings.join(u'\n').contains(
            QStringLiteral("Bob/AppData/Local/Microsoft/Windows/UsrClass.dat: recovered from its "
                           "transaction logs")))
            << image.warnings.join(u'\n').toStdString();
    }
}

// Also where the system refuses userfaultfd (as containers do), and the hives are read whole.
TEST_P(ImageOfInstallation, ExportsByteForByteAsTheFolder) {
    QTemporaryDir out;
    const QString command =
        QStringLiteral("\"$Q\" export -o %1 '%2'").arg(QStringLiteral("%1"), image());
    auto run =
        testing::runShell(out.path(), QStringLiteral(QUERNIX_PROGRAM),
                          QStringLiteral("\"$Q\" export -o folder.reg '%1' && %2")
                              .arg(testImages().folder, command.arg(QStringLiteral("image.reg"))));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    constexpr int NotRefused = 125;
    run = testing::runShell(out.path(), QStringLiteral(QUERNIX_PROGRAM),
                            command.arg(QStringLiteral("whole.reg")), 60000, [] {
                                if (!testing::refuseUserfaultfd())
                                    _exit(NotRefused);
                            });
    ASSERT_NE(run.status, NotRefused) << "the system cannot be made to refuse userfaultfd";
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const auto read = [&out](const char* name) {
        QFile file(out.filePath(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray expected = read("folder.reg");
    EXPECT_GT(expected.size(), 1000);
    EXPECT_TRUE(read("image.reg") == expected);
    EXPECT_TRUE(read("whole.reg") == expected);
}

// The most descriptors this process holds open on any one file of the test images.
int mostOpenOnAnImageFile() {
    const QString images = QDir(testImages().dir).canonicalPath() + u'/';
    QHash<QString, int> open;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : descriptors.entryList(QDir::AllEntries | QDir::System))
        if (const QString target = QFile::symLinkTarget(descriptors.filePath(fd));
            target.startsWith(images))
            ++open[target];
    int most = 0;
    for (const int count : std::as_const(open))
        most = std::max(most, count);
    return most;
}

// A large file read in order from its start, as a walk of a whole hive reads it, reads as the
// folder's: most of it through readers ahead, some through handles of their own on the image,
// which the volume keeps open for the next file.
TEST_P(ImageOfInstallation, ReadsALargeFileInOrderAsTheFolderHoldsIt) {
    const auto disk = image::openDiskImage(image(), diskImageFormat(image()));
    const auto files = disk->files(1, std::nullopt, QStringLiteral("v"));
    const auto bytes = files->read(QStringLiteral("v/") + QLatin1String(testing::LargeFileName));
    ASSERT_EQ(bytes->size(), std::size_t(testing::LargeFileSize));
    const int openBefore = mostOpenOnAnImageFile();
    for (std::size_t at = 0; at < bytes->size(); at += 4096)
        bytes->readIn(at, 4096);
    const QByteArray expected = testing::largeFileBytes();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes->data()));
    EXPECT_EQ(bytes->readFailure().toStdString(), "");
    if (bytes->fillsOnTouch() && usableCpus() > 1) {
        // They open their handles on threads of their own.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mostOpenOnAnImageFile() <= openBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(mostOpenOnAnImageFile(), openBefore) << "no reader opened a handle of its own";
    }
}

// The dead space of each hive is read through the image as from the folder: the same deleted
// keys at the same times, the dirty hive's as its logs (read through the image too) replay it.
TEST_P(ImageOfInstallation, TimelinesTheDeletedKeysTheFolderHolds) {
    QTemporaryDir out;
    const auto run =
        testing::runShell(out.path(), QStringLiteral(QUERNIX_PROGRAM),
                          QStringLiteral("{ \"$Q\" timeline --deleted '%1' > folder.all && "
                                         "\"$Q\" timeline --deleted '%2' > image.all; } || exit 2; "
                                         "grep -F '(deleted)' folder.all > folder.txt; "
                                         "grep -F '(deleted)' image.all > image.txt; "
                                         "cmp folder.txt image.txt && wc -l < image.txt")
                              .arg(testImages().folder, image()));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    if (testImages().dirtyHive) {
        EXPECT_GT(run.out.trimmed().toInt(), 0) << run.out.toStdString();
    }
}

// Nothing is opened for writing or made but the output asked for, by an export or by info: no
// cache, lock or temporary file beside the image or anywhere else.
TEST_P(ImageOfInstallation, WritesNothingButTheOutput) {
    QTemporaryDir out;
    const QString traced = QStringLiteral(
        "strace -f -qq -A -o trace -e trace=open,openat,openat2,creat,mkdir,mkdirat,rename,"
        "renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,truncate,ftruncate ");
    const auto run = testing::runShell(
        out.path(), QStringLiteral(QUERNIX_PROGRAM),
        QStringLiteral("%1\"$Q\" export -o out.reg '%2' && %1\"$Q\" info '%2' > /dev/null")
            .arg(traced, image()));
    if (run.status == 127)
        GTEST_SKIP() << "strace is not installed";
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QFile trace(out.filePath(QStringLiteral("trace")));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    // A trace that saw the image read, so that one that saw nothing does not pass.
    bool imageRead = false;
    for (const QByteArray& line : trace.readAll().split('\n')) {
        const QString call = QString::fromLocal8Bit(line);
        if (call.contains(QStringLiteral("\"%1\", O_RDONLY").arg(image())) &&
            !call.contains(u"= -1"))
            imageRead = true;
        const bool writes =
            call.contains(u"O_WRONLY") || call.contains(u"O_RDWR") || call.contains(u"O_CREAT") ||
            call.contains(u"creat(") || call.contains(u"mkdir") || call.contains(u"rename") ||
            call.contains(u"link(") || call.contains(u"linkat(") || call.contains(u"truncate");
        // The export's own file appears once complete: a temporary file beside it, renamed.
        const bool output = call.contains(QStringLiteral("\"out.reg")) ||
                            call.contains(QStringLiteral("\"") + out.path());
        if (writes && !call.contains(u"= -1") && !call.contains(u"/dev/")) {
            EXPECT_TRUE(output) << call.toStdString();
        }
    }
    EXPECT_TRUE(imageRead) << "no read-only open of " << image().toStdString() << " traced";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageOfInstallation, ::testing::ValuesIn(testing::ImageKinds),
                         [](const auto& info) { return testing::testName(info.param.file); });

// The parents of the differencing disks hold alice's hive as it was before; each child holds the
// sectors that changed since.
struct Differencing {
    const char* child;
    const char* parent;
    const char* parentName; // as the child names it
    // The child holds whole runs of 8 sectors, one byte of a VHD's bitmap: libvhdi 20210425
    // reads every sector after a marked one in the same byte from the child.
    bool libvhdiReadsIt;
};

void PrintTo(const Differencing& disk, std::ostream* out) {
    *out << disk.child;
}

class DifferencingDisk : public ::testing::TestWithParam<Differencing> {
protected:
    void SetUp() override {
        if (!testImages().skipReason.isEmpty())
            GTEST_SKIP() << testImages().skipReason.toStdString();
    }
    QString image(const char* name) const { return testImages().image(QString::fromLatin1(name)); }
};

TEST_P(DifferencingDisk, ShowsItsOwnSectorsOverItsParents) {
    const QString alice = testing::TestInstallationAlice + QStringLiteral("\\Environment");
    Opened parent = openOne(image(GetParam().parent));
    EXPECT_EQ(testing::textAt(parent.roots, Root::Users, alice, QStringLiteral("TEMP")),
              QStringLiteral("older"));
    Opened child = openOne(image(GetParam().child));
    EXPECT_EQ(testing::textAt(child.roots, Root::Users, alice, QStringLiteral("TEMP")),
              QStringLiteral("alice"));
}

// Every file of the installation, not only what the registry reads of its hives.
TEST_P(DifferencingDisk, HoldsEveryFileOfTheFolder) {
    const QString child = image(GetParam().child);
    const auto disk = image::openDiskImage(child, child.endsWith(u'x') ? image::ImageFormat::Vhdx
                                                                       : image::ImageFormat::Vhd);
    const auto files = disk->files(1, std::nullopt, QStringLiteral("c"));
    std::size_t compared = 0;
    const std::function<void(const QString&)> compare = [&](const QString& relative) {
        const QString folder = testImages().folder + relative;
        for (const QString& name : systemFiles().entries(folder)) {
            const QString path = relative + u'/' + name;
            if (systemFiles().kind(folder + u'/' + name) == FileTree::Kind::Folder) {
                compare(path);
                continue;
            }
            const auto want = systemFiles().read(folder + u'/' + name);
            const auto got = files->read(QStringLiteral("c") + path);
            EXPECT_TRUE(QByteArrayView(got->data(), qsizetype(got->size())) ==
                        QByteArrayView(want->data(), qsizetype(want->size())))
                << path.toStdString();
            ++compared;
        }
    };
    compare(QString());
    EXPECT_GT(compared, 10u);
}

// libvhdi's own tools read the child through its parent as the disk it was made from.
TEST_P(DifferencingDisk, ReadsAsLibvhdisToolsReadIt) {
    if (!GetParam().libvhdiReadsIt)
        GTEST_SKIP() << "libvhdi reads single sectors of a VHD differencing disk wrong";
    QTemporaryDir dir;
    const auto info = testing::runShell(
        dir.path(), QString(), QStringLiteral("vhdiinfo '%1'").arg(image(GetParam().child)));
    if (info.status == 127)
        GTEST_SKIP() << "vhdiinfo is not installed";
    ASSERT_EQ(info.status, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains("Disk type\t\t: Differential")) << info.out.toStdString();
    EXPECT_TRUE(info.out.contains(QByteArray("Parent filename\t\t: ") + GetParam().parentName))
        << info.out.toStdString();
    // The last disk vhdimount shows is the child read through its parents.
    const auto mounted = testing::runShell(
        dir.path(), QString(),
        QStringLiteral("mkdir m && vhdimount '%1' m >/dev/null && trap 'fusermount -u m' EXIT && "
                       "disk=$(ls m | sort -V | tail -1) && cmp -n $(stat -c %s '%2') m/$disk '%2'")
            .arg(image(GetParam().child), image("mbr.raw")));
    EXPECT_EQ(mounted.status, 0) << mounted.out.toStdString() << mounted.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DifferencingDisk,
    ::testing::Values(Differencing{"child.vhd", "parent.vhd", "parent.vhd", true},
                      Differencing{"sectors.vhd", "parent.vhd", "parent.vhd", false},
                      Differencing{"child.vhdx", "parent.vhdx", "C:\\Disks\\parent.vhdx", true}),
    [](const auto& info) { return testing::testName(info.param.child); });

class Images : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testImages().skipReason.isEmpty())
            GTEST_SKIP() << testImages().skipReason.toStdString();
    }
};

TEST_F(Images, TheFirstVolumeHoldingAnInstallationOpensAndTheOthersAreNamed) {
    // No volume is asked for here, so the first one with an installation is taken, and the warning
    // has to name both it and the one passed over.
    const Opened opened = openOne(testImages().image(QStringLiteral("two.raw")));
    EXPECT_TRUE(opened.warnings.contains(
        testImages().image(QStringLiteral("two.raw")) +
        QStringLiteral(": opened the installation on volume 1; volume 2 holds one too (--volume "
                       "N opens another)")))
        << opened.warnings.join(u'\n').toStdString();
}

TEST_F(Images, TheVolumeAskedForOpens) {
    const QString two = testImages().image(QStringLiteral("two.raw"));
    const Opened opened = openOne(two, ImageChoice{2, std::nullopt});
    // The trees of the two volumes are expected to be equal, so they cannot tell which one was
    // read. The volume number in the warnings' paths does.
    EXPECT_TRUE(opened.warnings.join(u'\n').contains(two + QStringLiteral(" (volume 2)/Users/")))
        << opened.warnings.join(u'\n').toStdString();
    // Opening the image without a choice gives volume 1, so this compares volume 2 against volume
    // 1.
    EXPECT_EQ(testing::dumpTree(opened.roots[std::size_t(Root::LocalMachine)]),
              testing::dumpTree(openOne(two).roots[std::size_t(Root::LocalMachine)]));
}

// libewf holds every segment of an EWF image open at once, and a disk of 1 TB in EnCase's
// segments of 640 MiB has more than the soft limit of open files most systems give (1024). The
// program raises that limit to the hard one: here, the test E01's segments (see
// ImageSourceFiles) leave no room under a soft limit of 6 beside descriptors 0 to 2.
TEST_F(Images, AnEwfImageOfMoreSegmentsThanTheSoftLimitOfOpenFilesOpens) {
    const auto run = testing::runShell(testImages().dir, QStringLiteral(QUERNIX_PROGRAM),
                                       QStringLiteral("ulimit -Sn 6 && \"$Q\" info disk.E01"));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("format: EWF (E01)")) << run.out.toStdString();
}

// An image replaced on disk while it is open is still read as the image opened: the readers
// ahead, which open the image again by its name, find it is another file and read through the
// first handle instead. The replacement has every cluster of the large file overwritten.
TEST_F(Images, AReplacedImageReadsAsTheImageOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disk.raw"));
    ASSERT_TRUE(QFile::copy(testImages().image(QStringLiteral("mbr.raw")), path));
    const QByteArray expected = testing::largeFileBytes();
    constexpr qsizetype Cluster = 4096;
    QSet<QByteArray> clusters;
    for (qsizetype at = 0; at < expected.size(); at += Cluster)
        clusters.insert(expected.mid(at, Cluster));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray changed = original.readAll();
    qsizetype overwritten = 0;
    for (qsizetype at = 0; at + Cluster <= changed.size(); at += Cluster)
        if (clusters.contains(QByteArray::fromRawData(changed.constData() + at, Cluster))) {
            std::fill(changed.begin() + at, changed.begin() + at + Cluster, '\xff');
            ++overwritten;
        }
    ASSERT_GE(overwritten, expected.size() / Cluster);

    const auto disk = image::openDiskImage(path, diskImageFormat(path));
    const auto files = disk->files(1, std::nullopt, QStringLiteral("v"));
    const auto bytes = files->read(QStringLiteral("v/") + QLatin1String(testing::LargeFileName));
    const QString replacement = dir.filePath(QStringLiteral("new.raw"));
    QFile out(replacement);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(changed) == changed.size());
    out.close();
    ASSERT_EQ(
        ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()),
        0);

    for (std::size_t offset = 0; offset < bytes->size(); offset += 4096)
        bytes->readIn(offset, 4096);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes->data()));
    EXPECT_EQ(bytes->readFailure().toStdString(), "");
}

struct MissingChoice {
    const char* name;
    const char* image;
    ImageChoice choice;
    const char* told; // after the image's path
};

class ChoiceOfImage : public ::testing::TestWithParam<MissingChoice> {};

TEST_P(ChoiceOfImage, ThatTheImageLacksIsNamed) {
    if (!testImages().skipReason.isEmpty())
        GTEST_SKIP() << testImages().skipReason.toStdString();
    const QString image = testImages().image(QLatin1String(GetParam().image));
    try {
        openOne(image, GetParam().choice);
        FAIL() << "opened";
    } catch (const SourceError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), image + QLatin1String(GetParam().told));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceOfImage,
    ::testing::Values(
        MissingChoice{
            "volume", "two.raw", {3, std::nullopt}, ": --volume 3: the image holds 2 volumes"},
        MissingChoice{"snapshot",
                      "two.raw",
                      {std::nullopt, 1},
                      ": --snapshot 1: no volume has that many shadow copies (volume 1: NTFS, 0 "
                      "shadow copies; volume 2: NTFS, 0 shadow copies)"},
        MissingChoice{"snapshot_of_volume",
                      "two.raw",
                      {2, 1},
                      ": volume 2 has no snapshot 1 (it has 0 shadow copies)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quernix
