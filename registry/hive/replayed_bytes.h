#pragma once

#include "registry/model/file_bytes.h"
#include "registry/model/opened_file.h"

#include <QString>
#include <cstddef>
#include <memory>

namespace quernix::hive {

// A hive file as its logs leave it, in memory only: the file is mapped copy-on-write, so that
// reading costs no memory of our own and each page written costs one page; past the file's end,
// where a log grows the hive, the pages are anonymous zeros until written. The file itself is
// never written, renamed or locked.
class ReplayedBytes : public FileBytes {
public:
    // Maps the file at `path` into `size` bytes (at least the file's size); throws SourceError
    // naming the file when it cannot be mapped.
    ReplayedBytes(const QString& path, std::size_t size);
    ~ReplayedBytes() override;
    ReplayedBytes(const ReplayedBytes&) = delete;
    ReplayedBytes& operator=(const ReplayedBytes&) = delete;

    // Copies `length` bytes to `offset`; the caller has checked that they fit size().
    void write(std::size_t offset, const unsigned char* data, std::size_t length);

    // The file was written to or shortened since it was mapped, as FileBytes says.
    bool changedOnDisk() const override;

private:
    OpenedFile file_;
    void* map_ = nullptr;
    std::size_t mapped_ = 0;
};

} // namespace quernix::hive
