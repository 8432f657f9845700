// The shadow copies of the public test image read back as libvshadow's and The Sleuth Kit's own
// tools give them: vshadowinfo's creation times, and each file of the live volume and of each
// store as icat reads it from what vshadowmount shows.
#include "registry/image/disk_image.h"
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "tests/support/shell_run.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace quernix::image {
namespace {

const QString Fixture = QStringLiteral(QUERNIX_SHARED_FIXTURES "/images/vsstest.qcow2");

// Runs a command that has to succeed and returns its output. It uses EXPECT because the ASSERT
// macros only work in functions returning void; after a failure the caller therefore goes on with
// whatever was printed.
QString runIn(const QString& dir, const QString& command) {
    const auto run = testing::runShell(dir, QString(), command);
    EXPECT_EQ(run.status, 0) << command.toStdString() << ": " << run.err.toStdString();
    return QString::fromUtf8(run.out);
}

// The volume as a raw file, and its stores as vshadowmount shows them, for as long as it lives.
class ShadowCopies : public ::testing::Test {
protected:
    // Converting and mounting is done once for a suite, not for each test. ShadowCopyStore
    // inherits this, so its suite makes and removes a mount of its own.
    static void SetUpTestSuite() {
        if (!QFile::exists(Fixture))
            return;
        scratch_ = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quernix-vss-XXXXXX"));
        // The steps are chained, so the status is that of the first one to fail. If a tool is
        // missing or the mount is refused, mounted_ stays false and the error text becomes the
        // reason the tests give for skipping.
        const auto run = testing::runShell(
            scratch_->path(), QString(),
            QStringLiteral("qemu-img convert -f qcow2 -O raw '%1' volume.raw && mkdir stores && "
                           "vshadowmount volume.raw stores")
                .arg(Fixture));
        mounted_ = run.status == 0;
        if (!mounted_)
            reason_ = QString::fromUtf8(run.err).trimmed();
    }
    static void TearDownTestSuite() {
        // The stores must be unmounted before the directory is deleted, as the deletion removes
        // everything below it and cannot remove a live mount point. The second command is tried
        // only if the first fails.
        if (mounted_)
            testing::runShell(scratch_->path(), QString(),
                              QStringLiteral("umount stores || fusermount -u stores"));
        delete scratch_;
        scratch_ = nullptr;
    }
    // A skip here keeps the test body from running, so dir() is not called while scratch_ is null.
    void SetUp() override {
        if (!QFile::exists(Fixture))
            GTEST_SKIP() << "no shared fixture " << Fixture.toStdString();
        if (!mounted_)
            GTEST_SKIP() << "vshadowmount cannot mount here: " << reason_.toStdString();
    }
    static QString dir() { return scratch_->path(); }

    // Static, because GoogleTest makes a new fixture object for each test while the mount has to
    // outlast them all.
    static inline QTemporaryDir* scratch_ = nullptr;
    static inline bool mounted_ = false;
    static inline QString reason_;
};

TEST_F(ShadowCopies, HaveTheCreationTimesVshadowinfoGives) {
    const auto disk = openDiskImage(Fixture, ImageFormat::Qcow);
    ASSERT_EQ(disk->volumes().size(), 1u);
    const Volume& volume = disk->volumes().front();
    EXPECT_EQ(volume.fileSystem, u"NTFS");
    const QString info = runIn(dir(), QStringLiteral("vshadowinfo volume.raw"));
    // Takes three decimals of the seconds and drops the rest without rounding, to match the
    // milliseconds of a QDateTime.
    static const QRegularExpression created(
        QStringLiteral("Creation time\\s*: (\\w+ \\d+, \\d+ \\d+:\\d+:\\d+\\.\\d{3})"));
    QStringList expected;
    for (const auto& match : created.globalMatch(info))
        expected << match.captured(1);
    QStringList read;
    // The C locale gives English month names on any machine, as the pattern's source prints them:
    // 2013-12-03T06:35:09.736Z becomes "Dec 03, 2013 06:35:09.736".
    for (const QDateTime& time : volume.snapshots)
        read << QLocale::c().toString(time.toUTC(), QStringLiteral("MMM dd, yyyy hh:mm:ss.zzz"));
    EXPECT_EQ(read.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    // Two empty lists would be equal too, so this makes sure that the pattern matched at all.
    EXPECT_EQ(expected.size(), 2);
}

// The files at the root of the volume in `raw` as fls lists them (allocated, no metadata files)
// and icat reads them.
std::map<QString, QByteArray> filesByTsk(const QString& dir, const QString& raw) {
    // Takes regular files only. The first capture is the metadata address that icat needs, the
    // second the name after the tab; the multiline option lets ^ and $ match at each line of the
    // listing.
    static const QRegularExpression entry(QStringLiteral("^r/r ([0-9-]+):\\t(.+)$"),
                                          QRegularExpression::MultilineOption);
    std::map<QString, QByteArray> files;
    const QString listing = runIn(dir, QStringLiteral("fls -u '%1'").arg(raw));
    for (const auto& match : entry.globalMatch(listing)) {
        if (match.captured(2).startsWith(u'$'))
            continue;
        const auto run = testing::runShell(
            dir, QString(), QStringLiteral("icat '%1' %2").arg(raw, match.captured(1)));
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        files[match.captured(2)] = run.out;
    }
    return files;
}

// The same files as Quernix reads them.
std::map<QString, QByteArray> filesRead(const FileTree& tree, const QString& root) {
    std::map<QString, QByteArray> files;
    for (const QString& name : tree.entries(root)) {
        const QString path = root + u'/' + name;
        // Leaves out the same names as filesByTsk, and folders, so that the two maps can be
        // compared by size.
        if (name.startsWith(u'$') || tree.kind(path) != FileTree::Kind::File)
            continue;
        const auto bytes = tree.read(path);
        // Copies the bytes, so the map does not depend on the file object, which ends with each
        // turn of the loop.
        files[name] = QByteArray(bytes->data(), qsizetype(bytes->size()));
    }
    return files;
}

struct Store {
    const char* name;
    std::optional<int> snapshot;
    const char* raw;   // the volume as vshadowmount shows it
    const char* holds; // a file only it holds, as the fixture's provenance says
};

// The raw paths are relative to the scratch directory, where the tools are run.
const Store Stores[] = {
    {"live", std::nullopt, "volume.raw", "password.txt"},
    {"snapshot_1", 1, "stores/vss1", "syslog"},
    {"snapshot_2", 2, "stores/vss2", "syslog.gz"},
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test base
// beside that of ShadowCopies.
class ShadowCopyStore : public ShadowCopies, public ::testing::WithParamInterface<Store> {};

TEST_P(ShadowCopyStore, ReadsEveryFileAsIcatDoes) {
    const auto disk = openDiskImage(Fixture, ImageFormat::Qcow);
    const QString root = QStringLiteral("vsstest");
    // The root given here begins every path asked of the tree, so filesRead must get the same one.
    const auto tree = disk->files(1, GetParam().snapshot, root);
    const auto expected = filesByTsk(dir(), QLatin1String(GetParam().raw));
    const auto read = filesRead(*tree, root);
    // Shows that the tools listed the store meant, not another one.
    EXPECT_TRUE(expected.count(QLatin1String(GetParam().holds)));
    // With equal sizes, finding each expected name below proves that there are no extra files
    // either.
    ASSERT_EQ(read.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        // Stops before at(), which would throw for a missing name.
        ASSERT_TRUE(read.count(name)) << name.toStdString();
        EXPECT_TRUE(read.at(name) == bytes) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, ShadowCopyStore, ::testing::ValuesIn(Stores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShadowCopies, ASnapshotPastTheLastIsAnError) {
    const auto disk = openDiskImage(Fixture, ImageFormat::Qcow);
    // The volume has two snapshots, numbered from 1, so 3 is the first number past the end.
    EXPECT_THROW(disk->files(1, 3, QStringLiteral("vsstest")), SourceError);
}

} // namespace
} // namespace quernix::image
