#include "registry/hive/replayed_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace quernix::hive {

namespace {

std::size_t roundToPages(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

ReplayedBytes::ReplayedBytes(const QString& path, std::size_t size) : file_(std::in_place, path) {
    const std::size_t fileSize = file_->size();
    // Reserve the whole size as zeros, then lay the file over its start.
    reserve(path, std::max(size, fileSize));
    if (fileSize > 0 && mmap(map_, fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED,
                             file_->descriptor(), 0) == MAP_FAILED) {
        const int error = errno;
        munmap(map_, mapped_);
        file_->fail(error);
    }
}

ReplayedBytes::ReplayedBytes(const QString& path, const FileBytes& bytes, std::size_t size) {
    reserve(path, std::max(size, bytes.size()));
    if (bytes.size() > 0)
        std::memcpy(map_, bytes.data(), bytes.size());
}

void ReplayedBytes::reserve(const QString& path, std::size_t size) {
    size_ = size;
    mapped_ = roundToPages(std::max<std::size_t>(size_, 1));
    map_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED)
        failToRead(path, errno);
    data_ = static_cast<const char*>(map_);
}

ReplayedBytes::~ReplayedBytes() {
    munmap(map_, mapped_);
}

bool ReplayedBytes::changedOnDisk() const {
    return file_ && file_->changedSinceOpened();
}

void ReplayedBytes::write(std::size_t offset, const unsigned char* data, std::size_t length) {
    std::memcpy(static_cast<char*>(map_) + offset, data, length);
}

} // namespace quernix::hive
