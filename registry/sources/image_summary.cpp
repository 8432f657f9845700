/*
 * Opens a disk image once and walks its volumes, looking up one folder path in each to tell which
 * hold a Windows installation.
 */
#include "registry/sources/image_summary.h"

#include "registry/sources/case_path.h"
#include "registry/sources/image_installation.h"

namespace quernix {

ImageSummary summariseImage(const QString& path) {
    const image::ImageFormat format = diskImageFormat(path);
    const std::unique_ptr<image::DiskImage> diskImage = image::openDiskImage(path, format);
    const image::DiskImage& disk = *diskImage;
    ImageSummary summary{
        path, image::formatName(format), disk.size(), disk.partitionTable(), {}, disk.notes()};
    for (const image::Volume& volume : disk.volumes()) {
        VolumeSummary described{volume, false};
        // A volume with an empty file system name is not searched, but is still listed, with
        // installation false.
        if (!volume.fileSystem.isEmpty()) {
            const QString root = QStringLiteral("volume %1").arg(volume.number);
            const auto files = disk.files(volume.number, {}, root);
            // Finding the name is not enough: a plain file at that path leaves installation false
            // too.
            const auto config = findPathIgnoringCase(*files, root, u"Windows/System32/config");
            described.installation = config && files->kind(*config) == FileTree::Kind::Folder;
        }
        summary.volumes.push_back(std::move(described));
    }
    return summary;
}

} // namespace quernix
