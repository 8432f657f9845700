#include "registry/hive/hive_file.h"

#include "registry/source_error.h"

namespace quernix::hive {

bool startsLikeHive(QByteArrayView firstBytes) {
    return firstBytes.startsWith(QByteArrayView("regf"));
}

OpenedHive openHiveFile(const QString& path, const WarningSink&) {
    throw SourceError(QStringLiteral("%1: hive files cannot be read yet").arg(path).toStdString());
}

OpenedHive openHiveBytes(QByteArray, const QString& displayName, const WarningSink&) {
    throw SourceError(
        QStringLiteral("%1: hive files cannot be read yet").arg(displayName).toStdString());
}

} // namespace quernix::hive
