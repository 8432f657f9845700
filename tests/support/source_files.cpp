/*
 * Makes input files for tests and reads keys and string values back out of a set of roots. Reading
 * goes from a root to a key by path, then to a value by name, and ends by decoding the value's raw
 * bytes.
 */
#include "tests/support/source_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace quernix::testing {

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray wineFile(const QString& keyPath, const QString& valueName, const QString& text,
                    bool user) {
    QString escaped = keyPath;
    // The format doubles backslashes inside a key path. Only the path is escaped here, so a value
    // name or text holding a backslash or a quote must come already escaped.
    escaped.replace(u"\\"_qs, u"\\\\"_qs);
    return QStringLiteral("WINE REGISTRY Version 2\n;; All keys relative to %1\n\n#arch=win64\n\n"
                          "[%2] 1700000000\n\"%3\"=\"%4\"\n")
        .arg(user ? u"REGISTRY\\\\User\\\\S-1-5-21-1-2-3-1000"_qs : u"REGISTRY\\\\Machine"_qs,
             escaped, valueName, text)
        .toUtf8();
}

std::shared_ptr<Key> keyAt(const Roots& roots, Root root, const QString& path) {
    return findKeyPath(roots[static_cast<std::size_t>(root)], path);
}

std::optional<QString> textAt(Roots& roots, Root root, const QString& path, const QString& name) {
    const auto key = keyAt(roots, root, path);
    const auto index = key ? key->findValue(name) : std::nullopt;
    if (!index)
        return std::nullopt;
    const QByteArray data = key->value(*index).data;
    // Two bytes make one UTF-16 unit, so an odd last byte is dropped. Without a NUL, indexOf gives
    // -1 and left(-1) keeps the whole text.
    QString text(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    return text.left(text.indexOf(QChar(0)));
}

} // namespace quernix::testing
