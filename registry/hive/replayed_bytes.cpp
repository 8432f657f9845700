/*
 * Gives a hive a private, writable image in memory, either mapped from its file or copied from
 * bytes already read. Both constructors first reserve zeroed pages for the larger of the wanted
 * and the present size; the mapping one then lays the file over their start. The destructor gives
 * the whole range back with one munmap.
 */
#include "registry/hive/replayed_bytes.h"

#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix::hive {

namespace {

[[noreturn]] void failMap(const QString& path, int error) {
    throw SourceError(QStringLiteral("%1: cannot be read: %2").arg(path, pathErrorText(error)));
}

// With 4,096-byte pages, 5,000 becomes 8,192 and 4,096 stays as it is.
std::size_t roundToPages(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

ReplayedBytes::ReplayedBytes(const QString& path, std::size_t size) {
    // O_NONBLOCK keeps open from waiting on a FIFO without a writer; map then refuses it as not a
    // regular file.
    fd_ = open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        failMap(path, errno);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    try {
        map(path, size);
    } catch (...) {
        close(fd_);
        throw;
    }
}

ReplayedBytes::ReplayedBytes(const QString& path, const FileBytes& bytes, std::size_t size) {
    reserve(path, std::max(size, bytes.size()));
    std::memcpy(map_, bytes.data(), bytes.size());
}

void ReplayedBytes::reserve(const QString& path, std::size_t size) {
    size_ = size;
    // mmap refuses a length of zero, so an empty hive still takes one page.
    mapped_ = roundToPages(std::max<std::size_t>(size_, 1));
    map_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED)
        failMap(path, errno);
    data_ = static_cast<const char*>(map_);
}

void ReplayedBytes::map(const QString& path, std::size_t size) {
    if (fstat(fd_, &opened_) != 0)
        failMap(path, errno);
    if (!S_ISREG(opened_.st_mode))
        throw SourceError(
            QStringLiteral("%1: %2, not a regular file").arg(path, fileKind(opened_.st_mode)));
    const auto fileSize = static_cast<std::size_t>(opened_.st_size);
    // Reserve the whole size as zeros, then lay the file over its start.
    reserve(path, std::max(size, fileSize));
    if (fileSize > 0 && mmap(map_, fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd_,
                             0) == MAP_FAILED) {
        // Saved first, because munmap may overwrite errno.
        const int error = errno;
        munmap(map_, mapped_);
        failMap(path, error);
    }
}

ReplayedBytes::~ReplayedBytes() {
    munmap(map_, mapped_);
    if (fd_ >= 0)
        close(fd_);
}

bool ReplayedBytes::changedOnDisk() const {
    // A copy has no open file to compare with.
    if (fd_ < 0)
        return false;
    struct stat now {};
    return fstat(fd_, &now) != 0 || now.st_size != opened_.st_size ||
           now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
}

void ReplayedBytes::write(std::size_t offset, const unsigned char* data, std::size_t length) {
    std::memcpy(static_cast<char*>(map_) + offset, data, length);
}

} // namespace quernix::hive
