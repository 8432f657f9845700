#pragma once

#include "registry/model/file_bytes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace quernix {

// The files a registry is read from: a folder of this system, or a file system inside a disk
// image. Paths are names joined by '/', starting with the path the tree was opened at.
class FileTree {
public:
    // Other: a named pipe, a device or a socket, which is never read.
    enum class Kind { Missing, File, Folder, Other };

    virtual ~FileTree() = default;
    virtual Kind kind(const QString& path) const = 0;
    // The names in the folder at `path` in sorted order, "." and ".." left out; empty when it is
    // no folder or cannot be read.
    virtual QStringList entries(const QString& path) const = 0;
    // The bytes of the file at `path`; throws SourceError naming it when it cannot be read.
    virtual std::shared_ptr<const FileBytes> read(const QString& path) const = 0;
    // When the file was last written; invalid when that is not known.
    virtual QDateTime modified(const QString& path) const = 0;
    // Whether read() maps files of this system, which a replay can map again copy-on-write.
    virtual bool mapsFiles() const { return false; }
};

// The files of this system, paths as Linux holds them (see native_path.h), links followed.
const FileTree& systemFiles();

} // namespace quernix
