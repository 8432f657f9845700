#include "app/commands/output_file.h"

#include "registry/model/native_path.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix {
namespace {

// The path that the symbolic links starting at `path` lead to: the first that is no link, or
// that does not exist (a dangling link names the file to make).
QString linkEnd(const QString& path, const QString& shown) {
    QString at = path;
    for (int hops = 0; hops < 40; ++hops) { // as many as the kernel follows
        const QByteArray encoded = encodePath(at);
        struct stat info {};
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(encoded.constData(), target.data(), target.size());
        if (length < 0)
            regfile::throwWriteError(shown, errno);
        target.truncate(length);
        const QString next = decodePath(target);
        at = next.startsWith(u'/') ? next : QFileInfo(at).path() + u'/' + next;
    }
    regfile::throwWriteError(shown, ELOOP);
}

} // namespace

OutputFile::OutputFile(const QString& target) : shownTarget_(shownPath(target)) {
    const PathStatus status = statPath(target);
    const mode_t mode = status.info.st_mode;
    if (status.exists() && (S_ISCHR(mode) || S_ISFIFO(mode))) {
        // A named pipe waits here for its reader, as it does for the shell.
        do
            fd_ = ::open(encodePath(target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0)
            regfile::throwWriteError(shownTarget_, errno);
        direct_ = std::make_unique<regfile::DescriptorSink>(fd_, shownTarget_);
        return;
    }
    if (status.exists() && !S_ISREG(mode))
        throw regfile::WriteError(QStringLiteral("cannot write %1: it is %2, not a file to write")
                                      .arg(shownTarget_, S_ISBLK(mode)
                                                             ? QStringLiteral("a block device")
                                                             : fileKind(mode))
                                      .toStdString(),
                                  S_ISDIR(mode) ? EISDIR : EINVAL);
    atomic_.emplace(linkEnd(target, shownTarget_));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::commit() {
    if (atomic_)
        return atomic_->commit();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        regfile::throwWriteError(shownTarget_, errno);
}

} // namespace quernix
