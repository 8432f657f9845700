#pragma once

#include "registry/model/key.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <ostream>

// Readable QStrings and bytes in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << bytes.toHex(' ').toStdString();
}
QT_END_NAMESPACE

namespace quernix::testing {

// The key at a backslash-separated path below key, or nullptr when there is none.
inline std::shared_ptr<Key> keyAt(std::shared_ptr<Key> key, const QString& path) {
    for (const QString& name : path.split(u'\\', Qt::SkipEmptyParts)) {
        const auto index = key ? key->findSubkey(name) : std::nullopt;
        key = index ? key->subkey(*index) : nullptr;
    }
    return key;
}

inline QStringList subkeyNames(Key& key) {
    QStringList names;
    for (std::size_t i = 0; i < key.subkeyCount(); ++i)
        names.append(key.subkeyName(i));
    return names;
}

inline QStringList valueNames(Key& key) {
    QStringList names;
    for (std::size_t i = 0; i < key.valueCount(); ++i)
        names.append(key.valueName(i));
    return names;
}

inline std::optional<Value> valueAt(Key& key, const QString& name) {
    if (const auto index = key.findValue(name))
        return key.value(*index);
    return std::nullopt;
}

// A string as the registry stores it: UTF-16LE with its terminating NUL.
inline QByteArray utf16z(const QString& text) {
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    return bytes;
}

} // namespace quernix::testing
