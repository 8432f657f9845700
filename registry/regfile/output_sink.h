#pragma once

#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace quernix::regfile {

// Output that could not be written (a full disk, a closed pipe); the message names the output
// and the reason, ready to show the user.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& message, int error)
        : std::runtime_error(message), error_(error) {}
    // The reader of a pipe went away, as `head` does once it has read enough.
    bool readerClosedPipe() const;

private:
    int error_;
};

// Where written bytes go. write() takes all of them or throws WriteError.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(const char* data, std::size_t size) = 0;
};

// An open file descriptor, such as standard output; `name` stands for it in messages. The
// descriptor stays open: its owner closes it.
class DescriptorSink : public OutputSink {
public:
    DescriptorSink(int fd, QString name) : fd_(fd), name_(std::move(name)) {}
    void write(const char* data, std::size_t size) override;

private:
    int fd_;
    QString name_;
};

// A WriteError naming `what` with the text of errno's `error`.
[[noreturn]] void throwWriteError(const QString& what, int error);

} // namespace quernix::regfile
