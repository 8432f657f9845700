/*
 * Works out where files installed with the program lie, from the running executable's folder and
 * paths fixed at build time. The sample folder and the loadable modules share one lookup,
 * findInstalled.
 */
#include "app/sample_location.h"

#include <QDir>
#include <QFileInfo>

namespace quernix {
namespace {

// A path that does not exist has an empty canonical path; without the check, two missing folders
// would count as the same.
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

QString findInstalled(const QString& programDir, const InstalledLocations& locations) {
    // With programDir /opt/q/bin, a relative ../lib/x becomes /opt/q/lib/x.
    const QString beside = QDir::cleanPath(QDir(programDir).filePath(locations.besideProgram));
    if (QFileInfo::exists(beside))
        return beside;
    // The folder test keeps a copy run from elsewhere off the build's files, even where they still
    // exist.
    if (sameFolder(programDir, locations.buildProgramDir) && QFileInfo::exists(locations.inBuild))
        return locations.inBuild;
    return locations.installed;
}

QString findModule(const QString& programDir, const QString& fileName) {
    const QString separated = u'/' + fileName;
    return findInstalled(programDir, {QStringLiteral(QUERNIX_MODULES_BESIDE_PROGRAM) + separated,
                                      QStringLiteral(QUERNIX_BUILD_PROGRAM_DIR),
                                      QStringLiteral(QUERNIX_BUILD_PROGRAM_DIR) + separated,
                                      QStringLiteral(QUERNIX_INSTALLED_MODULES) + separated});
}

} // namespace quernix
