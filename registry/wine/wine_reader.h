#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace quernix::wine {

// One Wine registry file, read: the top of its key tree and what its header says.
struct WineFile {
    std::shared_ptr<Key> root;
    // The key the file's names are relative to, from the ";; All keys relative to" line.
    QString relativeTo;
};

// Reads one Wine registry file held in bytes; fileName only names it in messages. Malformed
// lines are skipped with one warning each. Throws SourceError when the bytes are not a Wine
// registry file.
WineFile readBytes(QByteArray bytes, const QString& fileName, const WarningSink& warn);

} // namespace quernix::wine
