#include "registry/model/utf16le.h"

#include <QtEndian>

namespace quernix::utf16le {

QString text(QByteArrayView bytes) {
    // An empty view may have no data at all, which the copy must not be given.
    if (bytes.size() < 2)
        return QString();
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

QString textUpToNul(QByteArrayView bytes) {
    qsizetype units = 0;
    while (units < bytes.size() / 2 && (bytes[2 * units] != 0 || bytes[2 * units + 1] != 0))
        ++units;
    return text(bytes.first(2 * units));
}

QByteArray bytesWithNul(QStringView text) {
    QByteArray bytes((text.size() + 1) * 2, Qt::Uninitialized);
    if (!text.isEmpty())
        qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    bytes[bytes.size() - 2] = bytes[bytes.size() - 1] = '\0';
    return bytes;
}

} // namespace quernix::utf16le
