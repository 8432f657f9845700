/*
 * Gives a value's data as text for searching and for showing, choosing the form by its valueCode.
 * Searching avoids work where it can: it reads strings in place and skips numbers and bytes for
 * patterns that cannot occur in hex.
 */
#include "app/commands/found_value.h"

#include "registry/control/value_data.h"
#include "window/rendering/byte_dump.h"
#include "window/rendering/hex_rendering.h"
#include "window/rendering/unnamed_value.h"

#include <cstdint>
#include <optional>

namespace quernix {

namespace {

// A string's text up to its NUL, read in place: what valueData gives, without a copy.
std::optional<QStringView> stringInPlace(const Value& value) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the data is UTF-16LE as it stands");
    const char* data = value.data.constData();
    // A multi-string has NULs between its strings, so the cut below would lose all but the first;
    // data at an odd address cannot be read as char16_t. Both take the copying path.
    if (value.type == regtype::MultiSz || reinterpret_cast<std::uintptr_t>(data) % 2 != 0)
        return std::nullopt;
    // Halving the size drops an odd last byte.
    const QStringView text(reinterpret_cast<const char16_t*>(data), value.data.size() / 2);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

} // namespace

bool foundInData(const Value& value, const TextPattern& pattern) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        if (const auto text = stringInPlace(value))
            return pattern.foundIn(*text);
        return pattern.foundIn(toText(valueData(value)));
    case ValueCode::Number: {
        if (!pattern.mayBeFoundInHex())
            return false;
        const std::int32_t number = toInt32(valueData(value));
        // Unsigned, so that 0xFFFFFFFF is searched as 4294967295 and not as -1.
        return pattern.foundIn(QString::number(static_cast<std::uint32_t>(number))) ||
               pattern.foundIn(hexRendering(number));
    }
    case ValueCode::Bytes:
        break;
    }
    return pattern.mayBeFoundInHex() && pattern.foundIn(byteLine(value.data));
}

QString dataLine(const Value& value) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        return toText(valueData(value));
    case ValueCode::Number:
        return hexRendering(toInt32(valueData(value)));
    case ValueCode::Bytes:
        break;
    }
    return byteLine(value.data);
}

QString listedName(const Value& value) {
    return value.name.isEmpty() ? unnamedValueLabel() : value.name;
}

} // namespace quernix
