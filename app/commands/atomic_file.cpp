/*
 * Bytes go to a hidden file beside the target, which commit() renames into place once they are on
 * disk. fd_ tells who cleans up: the destructor while it is open, commit() itself once it has set
 * it to -1.
 */
#include "app/commands/atomic_file.h"

#include "registry/model/native_path.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix {
namespace {

// The mode a new file gets from the user's umask, or the target's own when it exists.
mode_t modeFor(const QByteArray& target) {
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0)
        return existing.st_mode & 07777;
    // umask can be read only by setting it, so the old mask goes back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

AtomicFile::AtomicFile(const QString& target) : target_(target), shownTarget_(shownPath(target)) {
    const QFileInfo info(target);
    // /tmp/a.reg gives /tmp/.a.reg.XXXXXX, whose X's mkostemp fills in place. The shared directory
    // lets rename replace the target in one step.
    temporary_ = encodePath(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                            QStringLiteral(".XXXXXX"));
    int error = 0;
    {
        // No signal may come between the file's creation and its removal being arranged.
        const HeldSignals held;
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        error = errno;
        if (fd_ >= 0)
            removal_.emplace(temporary_.constData());
    }
    if (fd_ < 0)
        regfile::throwWriteError(shownTarget_, error);
    sink_ = std::make_unique<regfile::DescriptorSink>(fd_, shownTarget_);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.constData());
    }
}

void AtomicFile::commit() {
    const QByteArray target = encodePath(target_);
    // A failure here leaves fd_ open, so the destructor still closes and unlinks the temporary
    // file.
    if (::fchmod(fd_, modeFor(target)) != 0 || ::fsync(fd_) != 0)
        regfile::throwWriteError(shownTarget_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.constData(), target.constData()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary_.constData());
        removal_.reset();
        regfile::throwWriteError(shownTarget_, error);
    }
    removal_.reset();
}

} // namespace quernix
