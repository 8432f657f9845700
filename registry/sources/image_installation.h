#pragma once

#include "registry/hive/hive_file.h"
#include "registry/image/image_format.h"
#include "registry/model/warnings.h"
#include "registry/sources/layer.h"
#include "registry/sources/open_sources.h"

namespace quernix {

// The container of the disk image at `path`, told by its content; throws SourceError when it is
// no disk image.
image::ImageFormat diskImageFormat(const QString& path);

// The files that opening the disk image at `path` reads: the image, its other segments or
// extents and its parent disks (see image::diskImageFiles). Throws SourceError as it does.
QStringList diskImageFiles(const QString& path);

// The Windows installation inside the disk image at `path`, opened as openWindowsInstallation
// opens a folder: on the volume `choice` names, else on the first volume that holds one (with a
// warning naming the others and --volume), as now or as its shadow copy `choice.snapshot` kept
// it. Messages name a file as the image, the volume and the snapshot followed by its path there
// ("disk.vmdk (volume 2)/Windows/System32/config/SYSTEM"). Throws SourceError naming the image
// when it cannot be read, when the volume or snapshot asked for is not there, or when no volume
// holds an installation.
Layer openImageInstallation(const QString& path, const ImageChoice& choice, const QString& user,
                            hive::Logs logs, const WarningSink& warn);

} // namespace quernix
