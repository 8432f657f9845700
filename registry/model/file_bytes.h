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

protected:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::shared_ptr<const FileBytes> holdBytes(QByteArray bytes);
// Maps the file read-only; throws SourceError naming it when it cannot be read or is no regular
// file (a named pipe or a device would wait, or read without end).
std::shared_ptr<const FileBytes> mapFile(const QString& path);

} // namespace quernix
