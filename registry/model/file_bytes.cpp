#include "registry/model/file_bytes.h"

#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quernix {
namespace {

class HeldBytes : public FileBytes {
public:
    explicit HeldBytes(QByteArray bytes) : bytes_(std::move(bytes)) {
        data_ = bytes_.constData();
        size_ = static_cast<std::size_t>(bytes_.size());
    }

private:
    QByteArray bytes_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The descriptor stays open so that the file mapped, not whatever now has its name, is asked
// whether it changed.
class MappedBytes : public FileBytes {
public:
    MappedBytes(void* map, FileDescriptor fd, const struct stat& opened)
        : map_(map), fd_(std::move(fd)), modified_(opened.st_mtim) {
        data_ = static_cast<const char*>(map);
        size_ = static_cast<std::size_t>(opened.st_size);
    }
    ~MappedBytes() override { munmap(map_, size_); }
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    bool changedOnDisk() const override {
        struct stat now {};
        return fstat(fd_.get(), &now) != 0 || static_cast<std::size_t>(now.st_size) != size_ ||
               !sameTime(now.st_mtim, modified_);
    }

private:
    void* map_;
    FileDescriptor fd_;
    timespec modified_;
};

[[noreturn]] void failRead(const QString& path, int error) {
    throw SourceError(QStringLiteral("%1: cannot be read: %2").arg(path, pathErrorText(error)));
}

} // namespace

std::shared_ptr<const FileBytes> holdBytes(QByteArray bytes) {
    return std::make_shared<HeldBytes>(std::move(bytes));
}

std::shared_ptr<const FileBytes> mapFile(const QString& path) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    FileDescriptor fd(open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        failRead(path, errno);
    struct stat status {};
    if (fstat(fd.get(), &status) != 0)
        failRead(path, errno);
    if (!S_ISREG(status.st_mode))
        throw SourceError(
            QStringLiteral("%1: %2, not a regular file").arg(path, fileKind(status.st_mode)));
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0)
        return holdBytes(QByteArray());
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (map == MAP_FAILED)
        failRead(path, errno);
    return std::make_shared<MappedBytes>(map, std::move(fd), status);
}

} // namespace quernix
