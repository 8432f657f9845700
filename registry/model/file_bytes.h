#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

namespace quernix {

// The bytes of one registry file, held for as long as any key read from it lives: mapped from
// the file, or held in memory.
class FileBytes {
public:
    virtual ~FileBytes() = default;
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Whether the file was written to or shortened since it was mapped (its size or modification
    // time differs); a file replaced by another under its name is not, as the mapping keeps the
    // old one. Asks the system each time, so readers ask only when what they read looks wrong.
    virtual bool changedOnDisk() const { return false; }

protected:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::shared_ptr<const FileBytes> holdBytes(QByteArray bytes);
// Maps the file read-only; throws SourceError naming it when it cannot be read or is no regular
// file (a named pipe or a device would wait, or read without end).
std::shared_ptr<const FileBytes> mapFile(const QString& path);

} // namespace quernix
