/*
 * Finds a hive's logs by comparing names against its folder's listing, which yields each name as
 * the volume spells it.
 */
#include "registry/hive/log_files.h"

#include "registry/model/native_path.h"

namespace quernix::hive {

QStringList findTransactionLogs(const FileTree& tree, const QString& hivePath) {
    const qsizetype slash = hivePath.lastIndexOf(u'/');
    // For "/SYSTEM" the slash is at 0, and keeping one character gives "/" instead of an empty
    // folder.
    const QString folder = slash < 0 ? QStringLiteral(".") : hivePath.left(qMax(slash, 1));
    const QString hiveName = hivePath.mid(slash + 1);
    const QStringList beside = tree.entries(folder);
    QStringList logs;
    for (const QString& suffix :
         {QStringLiteral(".LOG1"), QStringLiteral(".LOG2"), QStringLiteral(".LOG")}) {
        const QString wanted = hiveName + suffix;
        for (const QString& name : beside)
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                const QString path = pathInFolder(folder, name);
                if (tree.kind(path) == FileTree::Kind::File)
                    logs << path;
                // The first matching name settles the suffix, even when it is no regular file.
                break;
            }
    }
    return logs;
}

} // namespace quernix::hive
