#pragma once

#include "registry/image/tsk_handles.h"
#include "registry/model/file_tree.h"

#include <memory>

namespace quernix::image {

// The files of a file system The Sleuth Kit reads, as a tree whose paths start with `root` (a
// name for the volume in messages, e.g. "disk.vmdk (volume 2)"). A path names a file in the
// letter case its folder lists it in (findPathIgnoringCase finds it in any); deleted entries
// are left out.
// Files are read whole into memory, compressed and sparse ones as they read on Windows; one
// larger than any hive can be is refused. `keep` holds what the file system reads through.
class VolumeFiles : public FileTree {
public:
    VolumeFiles(FilesPtr files, std::shared_ptr<void> keep, QString root);

    Kind kind(const QString& path) const override;
    QStringList entries(const QString& path) const override;
    std::shared_ptr<const FileBytes> read(const QString& path) const override;
    QDateTime modified(const QString& path) const override;

private:
    // The path inside the file system, or nullopt when `path` does not start with the root.
    std::optional<QByteArray> inside(const QString& path) const;
    FilePtr open(const QString& path) const;

    std::shared_ptr<void> keep_;
    FilesPtr files_;
    QString root_;
};

} // namespace quernix::image
