/*
 * Turns a stored value into what the control answers. valueCode picks text, number or bytes from
 * type and size, and valueData converts by that same choice, so the two agree.
 */
#include "registry/control/value_data.h"

#include "registry/model/utf16le.h"

#include <QStringList>

namespace quernix {
namespace {

// The text a, NUL, b, NUL, NUL splits into a, b and two empty strings; cutting at the first empty
// one leaves a and b. Text without an empty string is kept whole.
QString multiStringText(const QByteArray& data) {
    QStringList strings = utf16le::text(data).split(QChar(u'\0'));
    // The list ends in an empty string (two NULs); anything after it is slack, not data.
    const qsizetype end = strings.indexOf(QString());
    if (end >= 0)
        strings.erase(strings.begin() + end, strings.end());
    return strings.join(QStringLiteral("\r\n"));
}

// Needs four bytes, which valueCode has checked. Bytes 01 00 00 00 give 1, or 16777216 when
// bigEndian; FF FF FF FF gives -1 either way.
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
    if (holdsText(value.type))
        return ValueCode::Text;
    // A DWORD of another size counts as bytes, so dword does not read past its end.
    if (value.type == regtype::Dword || value.type == regtype::DwordBigEndian)
        return value.data.size() == 4 ? ValueCode::Number : ValueCode::Bytes;
    return ValueCode::Bytes;
}

Variant valueData(const Value& value) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        return value.type == regtype::MultiSz ? multiStringText(value.data)
                                              : utf16le::textUpToNul(value.data);
    case ValueCode::Number:
        return dword(value.data, value.type == regtype::DwordBigEndian);
    case ValueCode::Bytes:
        break;
    }
    return QString::fromLatin1(value.data);
}

} // namespace quernix
