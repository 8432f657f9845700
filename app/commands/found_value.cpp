#include "app/commands/found_value.h"

#include "app/commands/find_line.h"
#include "registry/control/value_data.h"
#include "window/rendering/byte_dump.h"
#include "window/rendering/hex_rendering.h"
#include "window/rendering/unnamed_value.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quernix {

namespace {

// The most bytes of a dump rendered at a time when the line is handed on in pieces.
constexpr qsizetype PieceBytes = 1 << 16;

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

void appendDataField(std::string& line, const Value& value, const std::function<void()>& spill) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        if (const auto text = stringInPlace(value))
            appendFindField(line, *text, spill);
        else
            appendFindField(line, toText(valueData(value)), spill);
        return;
    case ValueCode::Number:
        appendFindField(line, hexRendering(toInt32(valueData(value))));
        return;
    case ValueCode::Bytes:
        break;
    }
    // Hex digits and spaces, which need no escapes.
    const QByteArrayView bytes(value.data);
    // A line held whole gets room for its end as well (three characters a byte, one fewer
    // spaces, one LF): ending it would otherwise double it.
    if (!spill)
        line.reserve(line.size() + std::size_t(bytes.size()) * 3);
    const qsizetype piece = spill ? PieceBytes : bytes.size();
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        if (at > 0) {
            spill();
            line += ' ';
        }
        appendByteLine(line, bytes.sliced(at, std::min(piece, bytes.size() - at)));
    }
}

QString listedName(const Value& value) {
    return value.name.isEmpty() ? unnamedValueLabel() : value.name;
}

} // namespace quernix
