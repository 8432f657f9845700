#pragma once

#include <QByteArray>
#include <QString>

namespace quernix::testing {

// Text as a registry stores it: UTF-16LE code units.
inline QByteArray utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The same with its terminating NUL, as REG_SZ data ends.
inline QByteArray utf16z(const QString& text) {
    return utf16(text) + QByteArray(2, '\0');
}

} // namespace quernix::testing
