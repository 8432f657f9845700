/*
 * Turns strings, byte arrays and a key's subkeys and values into forms that a test can compare in
 * one assertion and read when it fails. The name lists keep the order in which the key numbers its
 * entries, so comparing them checks order as well as content.
 */
#pragma once

#include "registry/model/key.h"
#include "registry/model/key_lookup.h"
#include "tests/support/utf16.h"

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

// An absent name gives nullopt, so a test must check the result before it reads the value.
inline std::optional<Value> valueAt(Key& key, const QString& name) {
    if (const auto index = key.findValue(name))
        return key.value(*index);
    return std::nullopt;
}

} // namespace quernix::testing
