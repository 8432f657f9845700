/*
 * Tells which kind of source a path holds, or throws a SourceError giving the reason. It takes the
 * path's status first, then judges a folder by what lies in it and a regular file by its bytes.
 * The first match wins, so a folder with both system.reg and Windows/System32/config is a Wine
 * prefix.
 */
#include "registry/sources/source_kind.h"

#include "registry/hive/hive_file.h"
#include "registry/image/image_format.h"
#include "registry/model/file_bytes.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/case_path.h"

#include <algorithm>

namespace quernix {
namespace {

// The path as given, in full: a user finds a deep file by all of it.
[[noreturn]] void fail(const QString& path, const QString& reason) {
    // Passing both texts to one arg() call fills them in together, so a "%2" within the path stays
    // as written.
    throw SourceError(QStringLiteral("%1: %2").arg(path, reason));
}

} // namespace

SourceKind recogniseSource(const QString& path) {
    if (path.isEmpty())
        throw SourceError("an empty argument names no file or folder");
    const PathStatus status = statPath(path);
    if (!status.exists())
        fail(path, pathErrorText(status.error));
    if (status.isFolder()) {
        // Checked before the lookups below, whose failure would otherwise be reported as a folder
        // of neither kind.
        if (!mayReadFolder(path))
            fail(path, QStringLiteral("the folder cannot be read (permission denied)"));
        // Whatever system.reg is, the prefix reader says why it cannot be read.
        if (linkStatus(path + QStringLiteral("/system.reg")).exists())
            return SourceKind::WinePrefix;
        // The lookup ignores letter case, as a case-sensitive disk may hold
        // windows/system32/config; a plain file of that name doesn't count.
        const auto config = findPathIgnoringCase(path, u"Windows/System32/config");
        if (config && statPath(*config).isFolder())
            return SourceKind::WindowsInstallation;
        fail(path, QStringLiteral("a folder that is neither a Wine prefix (it holds no system.reg) "
                                  "nor a Windows installation (it holds no "
                                  "Windows/System32/config)"));
    }
    // Opening a named pipe would wait for a writer that never comes.
    if (!status.isFile())
        fail(path, fileKind(status.info.st_mode) + QStringLiteral(", not a regular file"));
    const auto bytes = mapFile(path);
    // The head is at most 256 bytes: a 40-byte file gives 40, an empty one none. Only the image
    // test gets the whole file.
    const QByteArrayView head(bytes->data(),
                              static_cast<qsizetype>(std::min<std::size_t>(bytes->size(), 256)));
    if (hive::startsLikeHive(head))
        return SourceKind::Hive;
    if (regfile::startsLikeRegFile(head))
        return SourceKind::Export;
    if (image::imageFormat(*bytes))
        return SourceKind::DiskImage;
    // Matched only to give a more useful reason: such a file is opened through its prefix folder,
    // never alone.
    if (head.startsWith("WINE REGISTRY Version"))
        fail(path, QStringLiteral("a Wine registry file; open the prefix folder that holds it"));
    fail(path, QStringLiteral("not a registry source: neither a Wine prefix, a Windows "
                              "installation, a hive file (starting \"regf\"), a registry "
                              "export (starting REGEDIT4 or \"Windows Registry Editor Version "
                              "5.00\") nor a disk image"));
}

} // namespace quernix
