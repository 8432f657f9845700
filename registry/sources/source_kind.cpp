#include "registry/sources/source_kind.h"

#include "registry/hive/hive_file.h"
#include "registry/model/source_error.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/case_path.h"

#include <QFile>
#include <QFileInfo>

namespace quernix {
namespace {

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw SourceError(QStringLiteral("%1: %2").arg(path, reason).toStdString());
}

} // namespace

SourceKind recogniseSource(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        fail(path, QStringLiteral("no such file or folder"));
    if (info.isDir()) {
        if (!info.isReadable() || !info.isExecutable())
            fail(path, QStringLiteral("the folder cannot be read (permission denied)"));
        if (QFileInfo(path + QStringLiteral("/system.reg")).isFile())
            return SourceKind::WinePrefix;
        const auto config = findPathIgnoringCase(path, u"Windows/System32/config");
        if (config && QFileInfo(*config).isDir())
            return SourceKind::WindowsInstallation;
        fail(path, QStringLiteral("a folder that is neither a Wine prefix (it holds no system.reg) "
                                  "nor a Windows installation (it holds no "
                                  "Windows/System32/config)"));
    }
    // Opening a named pipe would wait for a writer that never comes.
    if (!info.isFile())
        fail(path, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(path, QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray head = file.read(256);
    if (hive::startsLikeHive(head))
        return SourceKind::Hive;
    if (regfile::startsLikeRegFile(head))
        return SourceKind::Export;
    if (head.startsWith("WINE REGISTRY Version"))
        fail(path, QStringLiteral("a Wine registry file; open the prefix folder that holds it"));
    fail(path, QStringLiteral("not a registry source: neither a Wine prefix, a Windows "
                              "installation, a hive file (starting \"regf\") nor a registry "
                              "export (starting REGEDIT4 or \"Windows Registry Editor Version "
                              "5.00\")"));
}

} // namespace quernix
