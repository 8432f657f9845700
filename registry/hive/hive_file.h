#pragma once

#include "registry/model/file_tree.h"
#include "registry/model/key.h"
#include "registry/model/warnings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

namespace quernix::hive {

// A hive opened for reading: its root key and what its base block says about it.
struct OpenedHive {
    std::shared_ptr<Key> root;
    // The file name Windows stored in the base block (often cut at the front, e.g.
    // "emRoot\System32\Config\SYSTEM"), NULs trimmed; empty when the hive holds none.
    QString embeddedName;
    // The two sequence numbers differ: the transaction logs hold changes the file lacks.
    bool dirty = false;
};

// Whether a dirty hive is shown as Windows loads it, its transaction logs applied in memory, or
// exactly as it stands on disk.
enum class Logs { Apply, Ignore };

// Maps the file read-only (it is never written) and reads its base block and root key; keys
// read their subkeys and values when first asked. Throws SourceError naming the file and the
// reason when the file is no hive (a transaction log is none), is of a format version other
// than 1.3 to 1.6, or its base block or root key is unusable. A wrong base block checksum alone
// is only warned about. With Logs::Apply, a dirty hive, or one whose base block is unusable, is
// first recovered from the logs beside it (see recoverWithLogs), which is told through `warn`.
// Warns once when the hive is still dirty, and once for each piece of damage met while browsing
// (the damaged entry is left out of its list).
OpenedHive openFile(const QString& path, const WarningSink& warn, Logs logs = Logs::Apply);
// The same for the hive at `path` in `tree`, its logs looked for beside it there.
OpenedHive openFile(const FileTree& tree, const QString& path, const WarningSink& warn,
                    Logs logs = Logs::Apply);

// The same over bytes held in memory; `displayName` stands for the file in messages.
OpenedHive readBytes(QByteArray bytes, const QString& displayName, const WarningSink& warn);

// The file starts with the signature "regf" (transaction logs do too; opening tells them apart).
bool startsLikeHive(QByteArrayView firstBytes);

} // namespace quernix::hive
