#pragma once

#include "registry/model/file_bytes.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <sys/stat.h>

namespace quernix::hive {

// A hive file as its logs leave it, in memory only: a file of this system is mapped
// copy-on-write, so that reading costs no memory of our own and each page written costs one
// page; past the file's end,
// where a log grows the hive, the pages are anonymous zeros until written. The file itself is
// never written, renamed or locked.
class ReplayedBytes : public FileBytes {
public:
    // Maps the file at `path` into `size` bytes (at least the file's size); throws SourceError
    // naming the file when it cannot be mapped.
    ReplayedBytes(const QString& path, std::size_t size);
    // A copy of `bytes`, the file at `path` read from elsewhere (a disk image), in `size` bytes
    // (at least theirs); throws SourceError naming it when the memory cannot be had.
    ReplayedBytes(const QString& path, const FileBytes& bytes, std::size_t size);
    ~ReplayedBytes() override;
    ReplayedBytes(const ReplayedBytes&) = delete;
    ReplayedBytes& operator=(const ReplayedBytes&) = delete;

    // Copies `length` bytes to `offset`; the caller has checked that they fit size().
    void write(std::size_t offset, const unsigned char* data, std::size_t length);

    // The file was written to or shortened since it was mapped, as FileBytes says.
    bool changedOnDisk() const override;

private:
    void map(const QString& path, std::size_t size);
    void reserve(const QString& path, std::size_t size);

    int fd_ = -1; // kept open to ask the file mapped, not whatever now has its name; -1 for a copy
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
    struct stat opened_ {};
};

} // namespace quernix::hive
