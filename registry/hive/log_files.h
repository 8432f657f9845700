#pragma once

#include "registry/model/file_tree.h"

#include <QString>
#include <QStringList>

namespace quernix::hive {

// The transaction logs beside the hive at `hivePath`, in the order Windows reads them: the
// hive's file name plus .LOG1, .LOG2 and .LOG, each matched in any letter case (volumes copied
// off Windows keep its mixed case). Only regular files are listed.
QStringList findTransactionLogs(const FileTree& tree, const QString& hivePath);

} // namespace quernix::hive
