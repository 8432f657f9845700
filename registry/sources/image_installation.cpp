/*
 * Finds the volume of a disk image that holds a Windows installation and passes its file tree on
 * to be opened like a folder. The container format is told first, then the volumes are tried in
 * order, narrowed by the volume and snapshot chosen. The errors after the search run from the most
 * specific cause to the most general, so their order decides which message the user gets.
 */
#include "registry/sources/image_installation.h"

#include "registry/image/disk_image.h"
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "registry/sources/case_path.h"
#include "registry/sources/windows_installation.h"

namespace quernix {
namespace {

// How messages name the volume: the image alone when it is one file system without a snapshot.
QString treeName(const image::DiskImage& disk, int volume, std::optional<int> snapshot) {
    // The result is also the root path under which the volume's files are opened and looked up,
    // not just message text. For a partitioned disk.vmdk, volume 2 and snapshot 3 give "disk.vmdk
    // (volume 2, snapshot 3)".
    QStringList parts;
    if (!disk.partitionTable().isEmpty())
        parts << QStringLiteral("volume %1").arg(volume);
    if (snapshot)
        parts << QStringLiteral("snapshot %1").arg(*snapshot);
    return parts.isEmpty() ? disk.path()
                           : QStringLiteral("%1 (%2)").arg(disk.path(), parts.join(u", "));
}

QString countOf(std::size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// Only the folder is looked for, not the hives in it, so a damaged installation still counts and
// its faults surface when it is opened. A plain file named config does not count.
bool holdsInstallation(const FileTree& files, const QString& root) {
    const auto config = findPathIgnoringCase(files, root, u"Windows/System32/config");
    return config && files.kind(*config) == FileTree::Kind::Folder;
}

// What each volume is, for the error that none holds an installation, with how many shadow
// copies it has when a snapshot was asked for.
QString volumesText(const image::DiskImage& disk, bool snapshots) {
    // A volume without a known file system shows its problem instead, and no count of copies. Two
    // volumes might read "volume 1: NTFS, 1 shadow copy; volume 2: " and then that problem.
    QStringList texts;
    for (const image::Volume& volume : disk.volumes()) {
        QString text = QStringLiteral("volume %1: %2")
                           .arg(volume.number)
                           .arg(volume.fileSystem.isEmpty() ? volume.problem : volume.fileSystem);
        if (snapshots && !volume.fileSystem.isEmpty())
            text += QStringLiteral(", ") +
                    countOf(volume.snapshots.size(), "shadow copy", "shadow copies");
        texts << text;
    }
    if (texts.isEmpty())
        return QStringLiteral("its %1 partition table lists none").arg(disk.partitionTable());
    return texts.join(QStringLiteral("; "));
}

} // namespace

image::ImageFormat diskImageFormat(const QString& path) {
    const auto format = image::imageFormat(*mapFile(path));
    if (!format)
        throw SourceError(QStringLiteral("%1: not a disk image").arg(path));
    return *format;
}

// Telling the format first means that a file that is no disk image is refused before other
// segments or parents are sought.
QStringList diskImageFiles(const QString& path) {
    return image::diskImageFiles(path, diskImageFormat(path));
}

Layer openImageInstallation(const QString& path, const ImageChoice& choice, const QString& user,
                            hive::Logs logs, const WarningSink& warn) {
    const std::unique_ptr<image::DiskImage> diskImage =
        image::openDiskImage(path, diskImageFormat(path));
    const image::DiskImage& disk = *diskImage;
    // Passed on before the search, so that the user gets them even when it ends in an error.
    for (const QString& note : disk.notes())
        warn(note);

    std::vector<int> found;
    std::unique_ptr<FileTree> opened;
    QString openedRoot;
    // With a volume named, that volume's own error says which snapshots it has.
    bool snapshotFound = !choice.snapshot || choice.volume;
    for (const image::Volume& volume : disk.volumes()) {
        if (choice.volume && volume.number != *choice.volume)
            continue;
        // Snapshots count from 1: a volume with two copies passes for snapshot 2 and is skipped
        // for 3. With a volume named, the count is not checked here and the request goes on to
        // disk.files().
        if (volume.fileSystem.isEmpty() ||
            (choice.snapshot && !choice.volume && int(volume.snapshots.size()) < *choice.snapshot))
            continue;
        snapshotFound = true;
        const QString root = treeName(disk, volume.number, choice.snapshot);
        // Later volumes are opened and checked even after a match, because the warning below lists
        // every other installation. Only the first matching tree is kept, along with the root name
        // it was opened under.
        auto files = disk.files(volume.number, choice.snapshot, root);
        if (!holdsInstallation(*files, root))
            continue;
        found.push_back(volume.number);
        if (!opened) {
            opened = std::move(files);
            openedRoot = root;
        }
    }
    // Takes the volumes to be numbered from 1 without gaps: with two volumes, --volume 3 is
    // refused here, while --volume 2 can only fail for want of an installation.
    if (choice.volume && int(disk.volumes().size()) < *choice.volume)
        throw SourceError(QStringLiteral("%1: --volume %2: the image holds %3")
                              .arg(path)
                              .arg(*choice.volume)
                              .arg(countOf(disk.volumes().size(), "volume", "volumes")));
    // The flag can be false only when a snapshot was asked for without a volume, so the snapshot
    // number is present to be read here.
    if (!snapshotFound)
        throw SourceError(QStringLiteral("%1: --snapshot %2: no volume has that many shadow "
                                         "copies (%3)")
                              .arg(path)
                              .arg(*choice.snapshot)
                              .arg(volumesText(disk, true)));
    if (!opened) {
        const QString where = choice.volume ? QStringLiteral("on volume %1").arg(*choice.volume)
                                            : QStringLiteral("on any volume");
        throw SourceError(QStringLiteral("%1: no Windows installation (Windows/System32/config) "
                                         "%2%3 (%4)")
                              .arg(path, where,
                                   choice.snapshot
                                       ? QStringLiteral(" in snapshot %1").arg(*choice.snapshot)
                                       : QString(),
                                   volumesText(disk, bool(choice.snapshot))));
    }
    // More than one can be found only when no volume was named. With volumes 2, 4 and 5 found, 2
    // is opened and the text goes on "volumes 4, 5 hold one too"; with 2 and 4 it is "volume 4
    // holds one too".
    if (found.size() > 1) {
        QStringList others;
        for (std::size_t i = 1; i < found.size(); ++i)
            others << QString::number(found[i]);
        warn(
            QStringLiteral("%1: opened the installation on volume %2; %3 %4 one too (--volume N "
                           "opens another)")
                .arg(path)
                .arg(found.front())
                .arg((others.size() == 1 ? QStringLiteral("volume ") : QStringLiteral("volumes ")) +
                         others.join(QStringLiteral(", ")),
                     others.size() == 1 ? QStringLiteral("holds") : QStringLiteral("hold")));
    }
    // The file tree and the disk image are both destroyed when this function returns, so the layer
    // must not keep a reference to either.
    return openWindowsInstallation(*opened, openedRoot, user, logs, warn);
}

} // namespace quernix
