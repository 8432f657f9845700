#pragma once

#include "registry/image/image_format.h"
#include "registry/image/tsk_handles.h"

#include <QString>
#include <QStringList>

namespace quernix::image {

// The disk the image at `path` holds, opened read-only: raw (with the segments .002, ... beside
// a .001), EWF (with its segments .E02, ... beside it) and VMDK (with the extents its descriptor
// names) through The Sleuth Kit; qcow2, VHD and VHDX through libqcow and libvhdi, a
// differencing disk with its parents, found beside it by the name it holds. Nothing is written,
// locked or cached beside the image. Throws SourceError naming the file and what is wrong.
ImagePtr openDisk(const QString& path, ImageFormat format);

// The files that openDisk reads for the image at `path`: the file itself first, then its other
// segments, the extents its VMDK descriptor names, or the parent disks it reads through. Throws
// SourceError naming the file when its segments or parents cannot be found or read.
QStringList diskFiles(const QString& path, ImageFormat format);

} // namespace quernix::image
