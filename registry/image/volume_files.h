#pragma once

#include "registry/image/tsk_handles.h"
#include "registry/model/file_tree.h"

#include <functional>
#include <memory>
#include <optional>

namespace quernix::image {

// The files of a file system The Sleuth Kit reads, as a tree whose paths start with `root` (a
// name for the volume in messages, e.g. "disk.vmdk (volume 2)"). A path names a file in the
// letter case its folder lists it in (findPathIgnoringCase finds it in any); deleted entries
// are left out.
// Files read as they read on Windows, compressed and sparse ones too; one larger than any hive
// can be is refused. Their bytes are read from the image where first touched (see
// bytesFilledOnTouch), else whole into memory. `keep` holds what the file system reads through.
class VolumeFiles : public FileTree {
public:
    // The same file system opened again on a disk handle of its own, for a thread that reads
    // beside the others; no files where it cannot be.
    struct Copy {
        std::shared_ptr<void> keep; // closed after the file system
        FilesPtr files;
    };
    using OpenCopy = std::function<Copy()>;

    // With `openCopy`, files filled on touch read ahead through copies of their own.
    VolumeFiles(FilesPtr files, std::shared_ptr<void> keep, QString root, OpenCopy openCopy = {});

    Kind kind(const QString& path) const override;
    QStringList entries(const QString& path) const override;
    std::shared_ptr<const FileBytes> read(const QString& path) const override;
    QDateTime modified(const QString& path) const override;

    // The Sleuth Kit reads one file system on one thread at a time: the files filled on touch
    // read it on threads of their own, and keep it open as long as they live.
    struct Volume;

private:
    // The path inside the file system, or nullopt when `path` does not start with the root.
    std::optional<QByteArray> inside(const QString& path) const;
    // Only while holding the volume's lock; open remembers what lookUp found.
    FilePtr open(const QString& path) const;
    FilePtr lookUp(const QByteArray& name) const;

    std::shared_ptr<Volume> volume_;
    QString root_;
    OpenCopy openCopy_;
};

} // namespace quernix::image
