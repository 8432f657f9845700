/*
 * Converts between the bytes Linux uses for paths and QString without losing bytes that are not
 * UTF-8, and wraps the system calls that take a path. Paths are decoded when they come from the
 * system and encoded just before a call, so a listed name can be passed back and reach the same
 * file. sequenceLength decides which bytes are kept as surrogates, and isKeptByte recognizes them
 * again for encoding and display.
 */
#include "registry/model/native_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>

namespace quernix {
namespace {

// Added to a byte to keep it: 0xE9 becomes U+DCE9. Only bytes from 0x80 up are ever kept, as lower
// ones are valid UTF-8 by themselves, so the kept range is U+DC80 to U+DCFF.
constexpr char16_t EscapeBase = 0xDC00;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence starting at `at`, 0 when there is none (stray
// continuation, overlong form, surrogate, past U+10FFFF or cut short).
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at) {
    // `at` must lie inside the bytes, since the lead byte is read before any length check.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // The range allowed for the second byte. Some leads narrow it: E0 and F0 to shut out overlong
    // forms, ED to shut out surrogates, F4 to stop at U+10FFFF. So ED A0 80, which would spell
    // U+D800, gives 0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so byte(1) is not read past the end of a sequence cut short.
    if (bytes.size() - at < length || byte(1) < low || byte(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (!isContinuation(byte(i)))
            return 0;
    return length;
}

// The character at `at` stands for a byte that was no part of valid UTF-8: a low surrogate of
// the kept range that ends no surrogate pair.
bool isKeptByte(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    // The unit before matters: U+1F480 is stored as D83D DC80, whose second half lies in the kept
    // range but belongs to a real character.
    return unit >= EscapeBase + 0x80 && unit <= EscapeBase + 0xFF &&
           !(at > 0 && text[at - 1].isHighSurrogate());
}

PathStatus statusOf(int result, const struct stat& info) {
    PathStatus status;
    // errno means something only after a failure; a successful call may leave an old value in it.
    status.error = result == 0 ? 0 : errno;
    status.info = info;
    return status;
}

} // namespace

QString decodePath(QByteArrayView bytes) {
    QString path;
    qsizetype runStart = 0;
    qsizetype at = 0;
    // Valid sequences gather into a run that is converted in one go when a bad byte or the end is
    // met. The bytes of "caf", E9 and ".txt" give "caf", U+DCE9 and ".txt": E9 announces three
    // bytes, but '.' continues nothing. Only the one bad byte is consumed, so a valid sequence
    // right after it is still seen.
    while (at < bytes.size()) {
        const qsizetype length = sequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        path += QString::fromUtf8(bytes.sliced(runStart, at - runStart));
        path += QChar(EscapeBase + static_cast<unsigned char>(bytes[at]));
        runStart = ++at;
    }
    return path + QString::fromUtf8(bytes.sliced(runStart));
}

QByteArray encodePath(QStringView path) {
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!isKeptByte(path, at))
            continue;
        // A lone surrogate has no UTF-8 form, so the text before it is converted separately and
        // the byte itself is added raw: U+DCE9 gives E9 back.
        bytes += path.sliced(runStart, at - runStart).toUtf8();
        bytes += static_cast<char>(path[at].unicode() - EscapeBase);
        runStart = at + 1;
    }
    return bytes + path.sliced(runStart).toUtf8();
}

QString shownPath(QStringView path) {
    QString shown = path.toString();
    for (qsizetype at = 0; at < shown.size(); ++at)
        if (isKeptByte(path, at))
            shown[at] = QChar::ReplacementCharacter;
    return shown;
}

QString pathInFolder(const QString& folder, const QString& name) {
    // Keeps the root from giving "//etc" for "etc".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

PathStatus statPath(const QString& path) {
    struct stat info {};
    const int result = stat(encodePath(path).constData(), &info);
    return statusOf(result, info);
}

PathStatus linkStatus(const QString& path) {
    struct stat info {};
    const int result = lstat(encodePath(path).constData(), &info);
    return statusOf(result, info);
}

bool mayReadFolder(const QString& path) {
    // Reading lets the names be listed; the execute right is needed to reach what they name.
    return access(encodePath(path).constData(), R_OK | X_OK) == 0;
}

QStringList folderEntries(const QString& path) {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(encodePath(path).constData()),
                                                     closedir);
    QStringList names;
    if (!folder)
        return names;
    while (const dirent* entry = readdir(folder.get())) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names << decodePath(name);
    }
    // readdir gives names in no set order; sorting makes the listing repeatable.
    names.sort();
    return names;
}

std::optional<QString> resolvedPath(const QString& path) {
    // Given nullptr, realpath allocates the result with malloc, so it must be released with free.
    const std::unique_ptr<char, void (*)(void*)> resolved(
        realpath(encodePath(path).constData(), nullptr), std::free);
    if (!resolved)
        return std::nullopt;
    return decodePath(resolved.get());
}

QString fileKind(mode_t mode) {
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    // Reached, for one, by the mode of a symbolic link itself, as linkStatus reports it.
    return QStringLiteral("no regular file");
}

QString pathErrorText(int error) {
    switch (error) {
    case ENOENT:
    // Met when a part before the last is a file, as in "file.txt/name".
    case ENOTDIR:
        return QStringLiteral("no such file or folder");
    case ENAMETOOLONG:
        return QStringLiteral("name too long (Linux allows 255 bytes in a name and 4,095 in a "
                              "path)");
    case EACCES:
        return QStringLiteral("permission denied");
    case ELOOP:
        return QStringLiteral("too many levels of symbolic links");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace quernix
