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
    // Whether the bytes are read from where the file lies only where first touched, so that a
    // reader that looks at little of a file reads little of it.
    virtual bool fillsOnTouch() const { return false; }
    // Reads in the bytes of this range on the calling thread, where they fill on touch: a touch
    // of bytes not read in waits for another thread to fill them.
    virtual void readIn(std::size_t offset, std::size_t length) const {
        static_cast<void>(offset);
        static_cast<void>(length);
    }
    // Why part of the file could not be read and reads as zeros; empty when all of it could.
    // The zeros read as damage, which is told as this instead.
    virtual QString readFailure() const { return {}; }

protected:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

std::shared_ptr<const FileBytes> holdBytes(QByteArray bytes);
// Maps the file read-only; throws SourceError naming it when it cannot be read or is no regular
// file (a named pipe or a device would wait, or read without end).
std::shared_ptr<const FileBytes> mapFile(const QString& path);

} // namespace quernix
