#pragma once

#include "registry/image/disk_image.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quernix {

// What a Windows installation says of itself in SOFTWARE\Microsoft\Windows NT\CurrentVersion.
struct InstallationFacts {
    QString productName; // "Windows 10 Pro"
    QString build;       // "19045", else empty
};

struct VolumeSummary {
    image::Volume volume;
    // The installation on the volume as it is now; nullopt when it holds none.
    std::optional<InstallationFacts> installation;
};

// What a disk image holds: its container, its partition table, and each volume with its file
// system, its Windows installation and its shadow copies.
struct ImageSummary {
    QString path;
    QString format;
    std::int64_t size = 0;
    QString partitionTable; // empty: a file system from byte 0
    std::vector<VolumeSummary> volumes;
    QStringList notes; // what is wrong with it that still lets it be read
};

// Reads the summary of the image at `path`; throws SourceError naming it when it is no disk image
// or cannot be read. Opens each volume's SOFTWARE hive as on disk to name its installation.
ImageSummary summariseImage(const QString& path);

// The summary as lines of text, for quernix info: the image, then each volume indented under it,
// its installation and its snapshots (creation times in UTC, ISO 8601) indented under the volume.
QStringList summaryLines(const ImageSummary& summary);

} // namespace quernix
