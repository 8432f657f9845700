#pragma once

#include <QString>
#include <cstddef>
#include <sys/stat.h>

namespace quernix {

// Throws SourceError: the file at `path` cannot be read, for the system's reason `error`.
[[noreturn]] void failToRead(const QString& path, int error);

// A regular file opened read-only, for mapping. The descriptor stays open so that the file
// mapped, not whatever now has its name, is asked whether it changed.
class OpenedFile {
public:
    // Throws SourceError naming the file when it cannot be read or is no regular file (a named
    // pipe or a device would wait, or read without end).
    explicit OpenedFile(const QString& path);
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    OpenedFile& operator=(OpenedFile&&) = delete;

    int descriptor() const { return fd_; }
    // The size the file had when it was opened.
    std::size_t size() const { return static_cast<std::size_t>(opened_.st_size); }
    // Whether the file was written to or shortened since it was opened: its size or modification
    // time differs. Asks the system each time.
    bool changedSinceOpened() const;
    // Throws SourceError naming the file and the system's reason for `error`.
    [[noreturn]] void fail(int error) const;

private:
    QString path_;
    int fd_ = -1;
    struct stat opened_ {};
};

} // namespace quernix
