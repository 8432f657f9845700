#pragma once

#include "registry/image/disk_image.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quernix {

struct VolumeSummary {
    image::Volume volume;
    bool installation = false; // it holds Windows/System32/config, as it is now
};

// What a disk image holds, for quernix info: its container, its partition table, and each volume
// with its file system, whether it holds a Windows installation, and its shadow copies.
struct ImageSummary {
    QString path;
    QString format;
    std::int64_t size = 0;
    QString partitionTable; // empty: a file system from byte 0
    std::vector<VolumeSummary> volumes;
    QStringList notes; // what is wrong with it that still lets it be read
};

// Reads the summary of the image at `path`, opening no hive; throws SourceError naming it when it
// is no disk image or cannot be read.
ImageSummary summariseImage(const QString& path);

} // namespace quernix
