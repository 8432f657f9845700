#pragma once

#include <QString>
#include <stdexcept>

namespace quernix {

// A source that cannot be opened at all: the message names the file and the reason, ready to
// show the user.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Encoded as the locale shows text, so that a byte of a file name that is no valid UTF-8
    // reads as U+FFFD.
    explicit SourceError(const QString& message)
        : std::runtime_error(message.toLocal8Bit().toStdString()) {}
};

} // namespace quernix
