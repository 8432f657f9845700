/*
 * Places test hives and their logs in a directory, linking plain files and unpacking .xz ones with
 * the xz program. Logs go first, then the hive, and the first failure yields an empty path.
 */
#include "tests/support/fixture_files.h"

#include <QFile>
#include <QProcess>

namespace quernix::testing {

QDir sharedHives() {
    return QDir(QStringLiteral(QUERNIX_SHARED_FIXTURES "/hives"));
}

bool placeFixture(const QString& name, const QString& target) {
    // A target already there is kept and counts as placed, whatever it holds.
    if (QFile::exists(target))
        return true;
    const QString source = sharedHives().filePath(name);
    if (!name.endsWith(QStringLiteral(".xz")))
        return QFile::link(source, target);
    QProcess xz;
    xz.setStandardOutputFile(target);
    xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), source});
    // Waits at most a minute; a crash or a nonzero exit code counts as failure.
    return xz.waitForFinished(60000) && xz.exitStatus() == QProcess::NormalExit &&
           xz.exitCode() == 0;
}

QString placeHiveWithLogs(const QString& name, const QDir& dir, QString as) {
    if (as.isEmpty())
        as = name;
    for (const QString& file : sharedHives().entryList(QDir::Files)) {
        if (!file.startsWith(name + QStringLiteral(".LOG")))
            continue;
        // For the name SYSTEM, the file SYSTEM.LOG1.xz gives .LOG1 here.
        QString suffix = file.mid(name.size());
        if (suffix.endsWith(QStringLiteral(".xz")))
            suffix.chop(3);
        if (!placeFixture(file, dir.filePath(as + suffix)))
            return {};
    }
    const QString stored = sharedHives().exists(name) ? name : name + QStringLiteral(".xz");
    const QString target = dir.filePath(as);
    return placeFixture(stored, target) ? target : QString();
}

} // namespace quernix::testing
