#pragma once

#include "registry/image/image_format.h"
#include "registry/model/file_tree.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace quernix::image {

// A volume of a disk image: a partition of its table, or the whole disk when it has none.
struct Volume {
    int number = 0; // 1 for the first
    std::int64_t offset = 0;
    std::int64_t size = 0;
    // What the partition table says of it ("NTFS / exFAT (0x07)", "Basic data partition"), or
    // "whole disk".
    QString description;
    // The file system read on it ("NTFS", "FAT32", ...); empty when there is none to read.
    QString fileSystem;
    // Why no file system is read on it ("encrypted with BitLocker", the library's reason).
    QString problem;
    // The creation times of its shadow copies, the oldest (snapshot 1) first.
    std::vector<QDateTime> snapshots;
};

// A disk image opened read-only with its volumes listed. Opening it writes nothing anywhere.
class DiskImage {
public:
    virtual ~DiskImage() = default;

    virtual const QString& path() const = 0;
    virtual ImageFormat format() const = 0;
    virtual std::int64_t size() const = 0;
    // "GPT", "MBR", or empty when the disk holds a file system from its start.
    virtual const QString& partitionTable() const = 0;
    virtual const std::vector<Volume>& volumes() const = 0;
    // What is wrong with the image that still lets it be read, one line each, naming it: a
    // volume reaching past its end.
    virtual const QStringList& notes() const = 0;

    // The files of volume `number` as they are now, or as its shadow copy `snapshot` (1 = the
    // oldest) kept them, paths starting with `root`; the tree keeps what it reads through open.
    // Throws SourceError when there is no such volume or snapshot or it holds no file system.
    virtual std::unique_ptr<FileTree> files(int number, std::optional<int> snapshot,
                                            const QString& root) const = 0;
};

// The disk image at `path`, opened read-only through the disk-image module (see
// image_module.h), which is loaded the first time. Throws SourceError naming the file and what is
// wrong: an image that cannot be opened (a missing segment or parent disk, a damaged or truncated
// container) or that holds neither a partition table nor a file system at its start; or naming
// the module when it cannot be loaded.
std::unique_ptr<DiskImage> openDiskImage(const QString& path, ImageFormat format);

// The files that opening the image at `path` reads: the file itself first, then its other
// segments (.E02, .002, ...), the extent files its VMDK descriptor names, or the parent disks a
// differencing disk or a backed qcow2 image reads through. Throws SourceError naming the file
// when they cannot be found (a missing parent, say), or naming the module as openDiskImage.
QStringList diskImageFiles(const QString& path, ImageFormat format);

} // namespace quernix::image
