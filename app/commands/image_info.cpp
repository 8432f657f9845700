/*
 * Turns the summary of one disk image into records: one for the image as a whole, then one for
 * each volume in the summary's order. The image is read through summariseImage before the first
 * record is made; what follows only sorts the results into named facts and leaves out notes,
 * product, build and snapshots that are empty.
 */
#include "app/commands/image_info.h"

#include "registry/sources/image_summary.h"

namespace quernix::info {

SourceInfo describeDiskImage(const QString& path) {
    const ImageSummary summary = summariseImage(path);
    SourceInfo info{path, {Record{"disk_image", {}, {}}}, {}};
    // Write through this reference only before the volume loop, whose push_back may move the
    // records and leave it dangling.
    Record& image = info.records.front();
    image.text("format", summary.format).number("size", std::uint64_t(summary.size));
    image.text("partition_table", summary.partitionTable.isEmpty()
                                      ? QStringLiteral("none: a file system from byte 0")
                                      : summary.partitionTable);
    if (!summary.notes.isEmpty())
        image.list("notes", summary.notes);
    for (const VolumeSummary& described : summary.volumes) {
        const image::Volume& volume = described.volume;
        Record record{"volume", QString::number(volume.number), {}};
        record.number("volume", std::uint64_t(volume.number))
            .number("offset", std::uint64_t(volume.offset))
            .number("size", std::uint64_t(volume.size))
            .text("description", volume.description);
        // A volume tells either its file system or, with none named, the problem, so a reader
        // finds exactly one of the two.
        if (!volume.fileSystem.isEmpty())
            record.text("file_system", volume.fileSystem);
        else
            record.text("unreadable", volume.problem);
        if (described.installation) {
            record.text("windows_installation", QStringLiteral("yes"));
            if (!described.installation->productName.isEmpty())
                record.text("product_name", described.installation->productName);
            if (!described.installation->build.isEmpty())
                record.text("build", described.installation->build);
        }
        // Converted to UTC first, so each time ends in Z, as in 2024-05-01T10:00:00.000Z.
        QStringList snapshots;
        for (const QDateTime& created : volume.snapshots)
            snapshots << created.toUTC().toString(Qt::ISODateWithMs);
        if (!snapshots.isEmpty())
            record.list("snapshots", snapshots);
        info.records.push_back(std::move(record));
    }
    return info;
}

} // namespace quernix::info
