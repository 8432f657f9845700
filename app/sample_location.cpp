#include "app/sample_location.h"

#include <QDir>
#include <QFileInfo>

namespace quernix {
namespace {

bool sameFolder(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

SampleLocations builtInSampleLocations() {
    return {QStringLiteral(QUERNIX_SAMPLE_BESIDE_PROGRAM),
            QStringLiteral(QUERNIX_BUILD_PROGRAM_DIR), QStringLiteral(QUERNIX_SOURCE_SAMPLE),
            QStringLiteral(QUERNIX_INSTALLED_SAMPLE)};
}

QString programDirectory() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString findSampleDirectory(const QString& programDir, const SampleLocations& locations) {
    const QString beside = QDir::cleanPath(QDir(programDir).filePath(locations.besideProgram));
    if (QFileInfo(beside).isDir())
        return beside;
    if (sameFolder(programDir, locations.buildProgramDir) &&
        QFileInfo(locations.sourceSample).isDir())
        return locations.sourceSample;
    return locations.installedSample;
}

} // namespace quernix
