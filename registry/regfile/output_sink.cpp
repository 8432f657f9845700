/*
 * Writes whole buffers to a descriptor and turns errno values into WriteErrors with a readable
 * message.
 */
#include "registry/regfile/output_sink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quernix::regfile {

void throwWriteError(const QString& what, int error) {
    // EPIPE gets here only where SIGPIPE is ignored or handled; by default the signal ends the
    // process.
    const QString reason = error == EPIPE ? QStringLiteral("the reader closed the pipe")
                                          : QString::fromLocal8Bit(std::strerror(error));
    throw WriteError(QStringLiteral("cannot write %1: %2").arg(what, reason).toStdString(), error);
}

bool WriteError::readerClosedPipe() const {
    return error_ == EPIPE;
}

void DescriptorSink::write(const char* data, std::size_t size) {
    while (size > 0) {
        // May take only part: if 60 of 100 bytes go, the next round offers the other 40.
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            throwWriteError(name_, errno);
        }
        // A write that takes nothing and reports no error would loop for ever.
        if (written == 0)
            throwWriteError(name_, ENOSPC);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace quernix::regfile
