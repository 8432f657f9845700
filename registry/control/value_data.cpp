#include "registry/control/value_data.h"

#include <QStringList>

namespace quernix {
namespace {

QString utf16Text(const QByteArray& data) {
    // An odd trailing byte cannot be half a character; it is dropped.
    const qsizetype units = data.size() / 2;
    QString text(units, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return text;
}

QString upToNul(QString text) {
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QString multiStringText(const QByteArray& data) {
    QStringList strings = utf16Text(data).split(QChar(u'\0'));
    // The list ends in an empty string (two NULs); anything after it is slack, not data.
    const qsizetype end = strings.indexOf(QString());
    if (end >= 0)
        strings.erase(strings.begin() + end, strings.end());
    return strings.join(QStringLiteral("\r\n"));
}

std::int32_t dword(const QByteArray& data, bool bigEndian) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    const std::uint32_t n = bigEndian ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 |
                                         std::uint32_t(b[2]) << 8 | b[3])
                                      : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 |
                                         std::uint32_t(b[1]) << 8 | b[0]);
    return static_cast<std::int32_t>(n);
}

} // namespace

ValueCode valueCode(const Value& value) {
    switch (value.type) {
    case regtype::Sz:
    case regtype::ExpandSz:
    case regtype::Link:
    case regtype::MultiSz:
        return ValueCode::Text;
    case regtype::Dword:
    case regtype::DwordBigEndian:
        return value.data.size() == 4 ? ValueCode::Number : ValueCode::Bytes;
    default:
        return ValueCode::Bytes;
    }
}

Variant valueData(const Value& value) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        return value.type == regtype::MultiSz ? multiStringText(value.data)
                                              : upToNul(utf16Text(value.data));
    case ValueCode::Number:
        return dword(value.data, value.type == regtype::DwordBigEndian);
    case ValueCode::Bytes:
        break;
    }
    return QString::fromLatin1(value.data);
}

} // namespace quernix
