/*
 * Renders a registry value for the search: the texts a pattern is tried on, the single line
 * printed for a match, and the name printed beside it. Both data functions branch on the value's
 * code, and bytes leave the switch for a shared dump on one line.
 */
#include "app/found_value.h"

#include "registry/control/value_data.h"
#include "window/byte_dump.h"
#include "window/hex_rendering.h"
#include "window/unnamed_value.h"

namespace quernix {
namespace {

// The window's hex dump breaks rows with CR LF and ends each byte with a space.
QString bytesOnOneLine(const QString& bytes) {
    QString dump = byteDump(bytes);
    // The space that ended the row's last byte stays and separates it from the next row's first.
    dump.remove(QStringLiteral("\r\n"));
    if (dump.endsWith(u' '))
        dump.chop(1);
    return dump;
}

} // namespace

QStringList searchedData(const Value& value) {
    const Variant data = valueData(value);
    switch (valueCode(value)) {
    case ValueCode::Text:
        return {toText(data)};
    case ValueCode::Number: {
        const std::int32_t number = toInt32(data);
        // A number can be found in either form: -1 is searched as 4294967295 and as its hex
        // rendering.
        return {QString::number(static_cast<std::uint32_t>(number)), hexRendering(number)};
    }
    case ValueCode::Bytes:
        break;
    }
    return {bytesOnOneLine(toText(data))};
}

QString dataLine(const Value& value) {
    const Variant data = valueData(value);
    switch (valueCode(value)) {
    case ValueCode::Text: {
        QString text = toText(data);
        // The pair goes first, so that CR LF becomes one \n; replacing the single characters first
        // would make two of it.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
        text.replace(u'\r', QStringLiteral("\\n"));
        text.replace(u'\n', QStringLiteral("\\n"));
        return text;
    }
    case ValueCode::Number:
        return hexRendering(toInt32(data));
    case ValueCode::Bytes:
        break;
    }
    return bytesOnOneLine(toText(data));
}

QString listedName(const Value& value) {
    return value.name.isEmpty() ? unnamedValueLabel() : value.name;
}

} // namespace quernix
