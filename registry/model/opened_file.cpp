/*
 * Opens a file, accepts it only if it is regular, and remembers its status at that moment for
 * later comparison. Later questions go to the descriptor, not the path, and failures leave as
 * SourceError through failToRead or the constructor.
 */
#include "registry/model/opened_file.h"

#include "registry/model/native_path.h"
#include "registry/model/source_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quernix {

OpenedFile::OpenedFile(const QString& path) : path_(path) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    fd_ = open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        fail(errno);
    try {
        if (fstat(fd_, &opened_) != 0)
            fail(errno);
        if (!S_ISREG(opened_.st_mode))
            throw SourceError(
                QStringLiteral("%1: %2, not a regular file").arg(path, fileKind(opened_.st_mode)));
    } catch (...) {
        // The destructor does not run when the constructor throws, so the descriptor must be
        // closed here.
        close(fd_);
        throw;
    }
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0)
        close(fd_);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), opened_(other.opened_) {}

bool OpenedFile::changedSinceOpened() const {
    struct stat now {};
    // A failing fstat counts as a change. The nanoseconds catch a write of equal length within the
    // same second.
    return fstat(fd_, &now) != 0 || now.st_size != opened_.st_size ||
           now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
}

void OpenedFile::fail(int error) const {
    failToRead(path_, error);
}

void failToRead(const QString& path, int error) {
    throw SourceError(QStringLiteral("%1: cannot be read: %2").arg(path, pathErrorText(error)));
}

} // namespace quernix
