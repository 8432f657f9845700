#include "registry/hive/log_files.h"

#include <QDir>
#include <QFileInfo>

namespace quernix::hive {

QStringList findTransactionLogs(const QString& hivePath) {
    const QFileInfo hive(hivePath);
    const QStringList beside =
        hive.dir().entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList logs;
    for (const QString& suffix :
         {QStringLiteral(".LOG1"), QStringLiteral(".LOG2"), QStringLiteral(".LOG")}) {
        const QString wanted = hive.fileName() + suffix;
        for (const QString& name : beside)
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                const QString path = hive.dir().filePath(name);
                if (QFileInfo(path).isFile())
                    logs << path;
                break;
            }
    }
    return logs;
}

} // namespace quernix::hive
