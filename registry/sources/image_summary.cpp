#include "registry/sources/image_summary.h"

#include "registry/hive/hive_file.h"
#include "registry/model/file_bytes.h"
#include "registry/model/key_lookup.h"
#include "registry/model/source_error.h"
#include "registry/sources/case_path.h"

namespace quernix {
namespace {

std::optional<InstallationFacts> installationOn(const FileTree& files, const QString& root) {
    const auto config = findPathIgnoringCase(files, root, u"Windows/System32/config");
    if (!config || files.kind(*config) != FileTree::Kind::Folder)
        return std::nullopt;
    InstallationFacts facts;
    const auto software = findPathIgnoringCase(files, *config, u"SOFTWARE");
    if (!software)
        return facts;
    try {
        const auto root = hive::openFile(files, *software, {}, hive::Logs::Ignore).root;
        if (const auto version = findKeyPath(root, u"Microsoft\\Windows NT\\CurrentVersion")) {
            facts.productName = stringValue(*version, u"ProductName");
            facts.build = stringValue(*version, u"CurrentBuildNumber");
            if (facts.build.isEmpty())
                facts.build = stringValue(*version, u"CurrentBuild");
        }
    } catch (const SourceError&) {
        // A damaged SOFTWARE hive leaves the installation unnamed; opening it says why.
    }
    return facts;
}

QString sizeText(std::int64_t bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

ImageSummary summariseImage(const QString& path) {
    const auto format = image::imageFormat(*mapFile(path));
    if (!format)
        throw SourceError(QStringLiteral("%1: not a disk image").arg(path));
    const image::DiskImage disk(path, *format);
    ImageSummary summary{
        path, image::formatName(*format), disk.size(), disk.partitionTable(), {}, disk.notes()};
    for (const image::Volume& volume : disk.volumes()) {
        VolumeSummary described{volume, std::nullopt};
        if (!volume.fileSystem.isEmpty()) {
            const QString root = QStringLiteral("volume %1").arg(volume.number);
            described.installation = installationOn(*disk.files(volume.number, {}, root), root);
        }
        summary.volumes.push_back(std::move(described));
    }
    return summary;
}

QStringList summaryLines(const ImageSummary& summary) {
    QStringList lines;
    lines << QStringLiteral("%1: %2 disk image, %3, %4")
                 .arg(summary.path, summary.format, sizeText(summary.size),
                      summary.partitionTable.isEmpty()
                          ? QStringLiteral("a file system from byte 0, no partition table")
                          : summary.partitionTable + QStringLiteral(" partition table"));
    for (const QString& note : summary.notes)
        lines << QStringLiteral("  warning: ") + note;
    for (const VolumeSummary& described : summary.volumes) {
        const image::Volume& volume = described.volume;
        lines << QStringLiteral("  volume %1: at byte %2, %3, %4: %5")
                     .arg(volume.number)
                     .arg(volume.offset)
                     .arg(sizeText(volume.size), volume.description,
                          volume.fileSystem.isEmpty() ? volume.problem : volume.fileSystem);
        if (described.installation) {
            const InstallationFacts& facts = *described.installation;
            QString text = QStringLiteral("    Windows installation");
            if (!facts.productName.isEmpty())
                text += QStringLiteral(": ") + facts.productName;
            if (!facts.build.isEmpty())
                text += QStringLiteral(", build ") + facts.build;
            lines << text;
        } else if (!volume.fileSystem.isEmpty()) {
            lines << QStringLiteral("    no Windows installation");
        }
        for (std::size_t i = 0; i < volume.snapshots.size(); ++i)
            lines << QStringLiteral("    snapshot %1: created %2")
                         .arg(i + 1)
                         .arg(volume.snapshots[i].toUTC().toString(Qt::ISODateWithMs));
    }
    return lines;
}

} // namespace quernix
