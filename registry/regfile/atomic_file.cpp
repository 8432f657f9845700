/*
 * Writes a file under a temporary name and puts it in the target's place only on commit(), so a
 * failed or abandoned write leaves the target as it was. Until then fd_ marks the temporary file
 * as pending, and the destructor removes it.
 */
#include "registry/regfile/atomic_file.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix::regfile {
namespace {

// The mode a new file gets from the user's umask, or the target's own when it exists.
mode_t modeFor(const QByteArray& target) {
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0)
        return existing.st_mode & 07777;
    // The mask can only be read by setting it, hence the second call. A mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicFile::AtomicFile(const QString& target) : target_(target) {
    const QFileInfo info(target);
    // Same directory as the target, because rename() cannot cross file systems.
    temporary_ = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                   QStringLiteral(".XXXXXX"));
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0)
        throwWriteError(target_, errno);
    sink_ = std::make_unique<DescriptorSink>(fd_, target_);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.constData());
    }
}

void AtomicFile::commit() {
    const QByteArray target = QFile::encodeName(target_);
    // Synced before the rename, so that the target's name does not come to stand for data not yet
    // on disk.
    if (::fchmod(fd_, modeFor(target)) != 0 || ::fsync(fd_) != 0)
        throwWriteError(target_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.constData(), target.constData()) != 0) {
        // Saved first, since unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temporary_.constData());
        throwWriteError(target_, error);
    }
}

} // namespace quernix::regfile
