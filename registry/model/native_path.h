#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/stat.h>

namespace quernix {

// Paths as Linux holds them: bytes, most often UTF-8 but not always (a volume written under a
// Latin-1 locale). A path from the command line, the environment or a folder listing is decoded
// once, each byte that is no part of valid UTF-8 kept as the lone surrogate U+DC80 + byte, so
// that encoding it gives the very bytes back. Shown to the user, such a character reads as
// U+FFFD, as the locale's own decoding would show it.
QString decodePath(QByteArrayView bytes);
QByteArray encodePath(QStringView path);
// The path as the user reads it, each kept byte as U+FFFD: for a name shown as a key's.
QString shownPath(QStringView path);

// `name` inside `folder`.
QString pathInFolder(const QString& folder, const QString& name);

// What stat(2) says of a path, following links; `error` is the errno value when it fails.
struct PathStatus {
    int error = 0;
    struct stat info {};

    bool exists() const { return error == 0; }
    bool isFolder() const { return exists() && S_ISDIR(info.st_mode); }
    bool isFile() const { return exists() && S_ISREG(info.st_mode); }
};

PathStatus statPath(const QString& path);
// The same without following a link at the end: a dangling link exists.
PathStatus linkStatus(const QString& path);
// access(2) on the path: the process may read (and, for a folder, enter) it.
bool mayReadFolder(const QString& path);
// The names in a folder in sorted order, "." and ".." left out; empty when it cannot be read.
QStringList folderEntries(const QString& path);
// The path with every link and "." or ".." resolved; nullopt when some part cannot be.
std::optional<QString> resolvedPath(const QString& path);

// What a file of this mode is, e.g. "a named pipe", to tell why it is not read.
QString fileKind(mode_t mode);
// A reason a user can act on for an errno value met on a path.
QString pathErrorText(int error);

} // namespace quernix
