#include "registry/hive/hive_file.h"

#include "registry/hive/hive_image.h"
#include "registry/hive/hive_key.h"
#include "registry/hive/log_recovery.h"
#include "registry/hive/regf_format.h"
#include "registry/model/source_error.h"

namespace quernix::hive {

namespace {

OpenedHive openImage(std::shared_ptr<HiveImage> image, const QString& displayName) {
    OpenedHive opened;
    opened.embeddedName = image->embeddedName();
    opened.dirty = image->dirty();
    const std::uint32_t root = image->rootCell();
    // The key reads its node once, here: a second read could meet a file shortened since.
    try {
        opened.root = std::make_shared<HiveKey>(std::move(image), root);
    } catch (const HiveDamage& e) {
        throw SourceError(
            QStringLiteral("%1: the root key is unusable: %2").arg(displayName, e.reason()));
    }
    return opened;
}

} // namespace

bool startsLikeHive(QByteArrayView firstBytes) {
    return firstBytes.startsWith(QByteArrayView(regf::base::SignatureText));
}

OpenedHive openFile(const QString& path, const WarningSink& warn, Logs logs) {
    return openFile(systemFiles(), path, warn, logs);
}

OpenedHive openFile(const FileTree& tree, const QString& path, const WarningSink& warn, Logs logs) {
    std::shared_ptr<const FileBytes> bytes = tree.read(path);
    if (logs == Logs::Apply)
        bytes = recoverWithLogs(tree, path, std::move(bytes), warn);
    try {
        return openImage(HiveImage::fromFileBytes(bytes, path, warn), path);
    } catch (const SourceError&) {
        // A file shortened under its mapping reads as zeros past its new end: a change, not damage.
        if (bytes->changedOnDisk())
            throw SourceError(
                QStringLiteral("%1: changed on disk while it was being opened").arg(path));
        if (const QString failure = bytes->readFailure(); !failure.isEmpty())
            throw SourceError(failure);
        throw;
    }
}

OpenedHive readBytes(QByteArray bytes, const QString& displayName, const WarningSink& warn) {
    return openImage(HiveImage::fromBytes(std::move(bytes), displayName, warn), displayName);
}

} // namespace quernix::hive
