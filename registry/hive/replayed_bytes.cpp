#include "registry/hive/replayed_bytes.h"

#include "registry/model/source_error.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix::hive {

namespace {

[[noreturn]] void failMap(const QString& path, int error) {
    throw SourceError(QStringLiteral("%1: cannot be read: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                          .toStdString());
}

std::size_t roundToPages(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

ReplayedBytes::ReplayedBytes(const QString& path, std::size_t size) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        failMap(path, errno);
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd,
                                                                  [](const int* f) { close(*f); });
    struct stat status {};
    if (fstat(fd, &status) != 0)
        failMap(path, errno);
    if (!S_ISREG(status.st_mode))
        throw SourceError(QStringLiteral("%1: is not a regular file").arg(path).toStdString());
    const auto fileSize = static_cast<std::size_t>(status.st_size);
    size_ = std::max(size, fileSize);
    mapped_ = roundToPages(std::max<std::size_t>(size_, 1));
    // Reserve the whole size as zeros, then lay the file over its start.
    map_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED)
        failMap(path, errno);
    if (fileSize > 0 && mmap(map_, fileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd,
                             0) == MAP_FAILED) {
        const int error = errno;
        munmap(map_, mapped_);
        failMap(path, error);
    }
    data_ = static_cast<const char*>(map_);
}

ReplayedBytes::~ReplayedBytes() {
    munmap(map_, mapped_);
}

void ReplayedBytes::write(std::size_t offset, const unsigned char* data, std::size_t length) {
    std::memcpy(static_cast<char*>(map_) + offset, data, length);
}

} // namespace quernix::hive
