/*
 * Makes the test installation and its disk images in a scratch folder. The first call of
 * testImages writes a current and an older installation, passes both to a bash script that builds
 * the images, and keeps the resulting paths; later calls return the same object. A script that
 * exits with 77 leaves a reason to skip, while other failures throw.
 */
#include "tests/support/test_images.h"

#include "tests/support/fixture_files.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/test_installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace quernix::testing {

// The header declares this array with the same length, so both change together.
const ImageKind ImageKinds[17] = {
    {"volume.ntfs", "NTFS from byte 0"},
    {"mbr.raw", "raw, MBR"},
    {"gpt.raw", "raw, GPT"},
    {"split.001", "split raw"},
    {"disk.E01", "EWF in segments"},
    {"sparse.vmdk", "VMDK, monolithic sparse"},
    {"split.vmdk", "VMDK, split sparse"},
    {"flat.vmdk", "VMDK, flat"},
    {"dynamic.vhd", "VHD, dynamic"},
    {"fixed.vhd", "VHD, fixed"},
    {"dynamic.vhdx", "VHDX, dynamic"},
    {"fixed.vhdx", "VHDX, fixed"},
    {"disk.qcow2", "qcow2"},
    {"backed.qcow2", "qcow2 backed by another"},
    {"child.vhd", "VHD, differencing"},
    {"sectors.vhd", "VHD, differencing by single sectors"},
    {"child.vhdx", "VHDX, differencing"},
};

QByteArray largeFileBytes() {
    QByteArray bytes(LargeFileSize, Qt::Uninitialized);
    // Since 7 * 4096 is a multiple of 256, the first term alone would make all 4 KiB pages alike.
    // The second shifts each page by one: byte 0 holds 0, byte 4096 holds 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    return bytes;
}

namespace {

// Writes the test installation into `folder`, and the large file beside it; gives whether Bob's
// classes are the dirty hive.
bool writeInstallation(const QString& folder) {
    writeTestInstallation(folder);
    QFile large(folder + u'/' + LargeFileName);
    if (!large.open(QIODevice::WriteOnly) || large.write(largeFileBytes()) != LargeFileSize)
        throw std::runtime_error("cannot write " + large.fileName().toStdString());
    const QDir bobClasses(folder + QStringLiteral("/Users/Bob/AppData/Local/Microsoft/Windows"));
    // True only when the shared hives exist, the folder could be made and placeHiveWithLogs
    // returned something.
    const bool dirty = sharedHives().exists() && QDir().mkpath(bobClasses.path()) &&
                       !placeHiveWithLogs(QStringLiteral("real-usrclass-win10-dirty.dat"),
                                          bobClasses, QStringLiteral("UsrClass.dat"))
                            .isEmpty();
    // A log placed as a link into the fixtures would lead out of the installation.
    for (const QFileInfo& log : bobClasses.entryInfoList(QDir::Files | QDir::System)) {
        // Empty for a plain file, which stays as it is. A link is removed first, because
        // QFile::copy does not overwrite.
        const QString target = log.symLinkTarget();
        if (!target.isEmpty() &&
            !(QFile::remove(log.filePath()) && QFile::copy(target, log.filePath())))
            throw std::runtime_error("cannot copy " + target.toStdString());
    }
    return dirty;
}

TestImages makeImages() {
    // Static, so that the folder outlives this call: TestImages holds only paths into it.
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quernix-images-XXXXXX"));
    TestImages images;
    images.folder = scratch.filePath(QStringLiteral("folder"));
    images.dir = scratch.filePath(QStringLiteral("images"));
    images.dirtyHive = writeInstallation(images.folder);
    // The state the parents of the differencing disks hold: alice's hive as it was before, of
    // the same size, so that it lies where the current one does.
    const QString older = scratch.filePath(QStringLiteral("older"));
    writeInstallation(older);
    // Same keys as writeTestInstallation gives alice, with TEMP changed from "alice" to "older",
    // also five letters. A change to her hive there has to be repeated here to keep the sizes
    // equal.
    writeHivexHive(
        older + QStringLiteral("/Users/alice/NTUSER.DAT"),
        QStringLiteral("\\??\\C:\\Users\\alice\\ntuser.dat"),
        {{QStringLiteral("Environment"), {text(QStringLiteral("TEMP"), QStringLiteral("older"))}},
         {QStringLiteral("Software\\Classes"), {}},
         {QStringLiteral("Software\\Alice"), {}}});
    QProcess make;
    make.start(QStringLiteral("bash"),
               {QStringLiteral(QUERNIX_MAKE_TEST_IMAGES), images.folder, images.dir, older});
    if (!make.waitForFinished(120000))
        throw std::runtime_error("make_test_images.sh did not finish");
    const QString err = QString::fromLocal8Bit(make.readAllStandardError()).trimmed();
    // Tested before the general check, which would take 77 for a failure.
    if (make.exitCode() == 77)
        images.skipReason = err;
    else if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        throw std::runtime_error("make_test_images.sh failed: " + err.toStdString());
    return images;
}

} // namespace

// If makeImages throws, the static stays uninitialised and the next call tries again.
const TestImages& testImages() {
    static const TestImages images = makeImages();
    return images;
}

} // namespace quernix::testing
