#include "registry/records/value_fields.h"

#include "registry/model/utf16le.h"
#include "registry/model/warnings.h"

#include <algorithm>

namespace quernix::records {
namespace {

std::optional<QString> utf16Text(const QByteArray& data) {
    // An odd byte count cannot be whole UTF-16 units. Zero bytes pass.
    if (data.size() % 2 != 0)
        return std::nullopt;
    return utf16le::text(data);
}

std::uint64_t littleEndian(const QByteArray& data) {
    std::uint64_t number = 0;
    // Starts at the last byte, the most significant: 01 02 00 00 gives 0, 0, 2, then 2 * 256 + 1 =
    // 513. The cast keeps bytes from 0x80 up from being sign-extended over the higher bits. More
    // than 8 bytes would overflow.
    for (qsizetype i = data.size(); i-- > 0;)
        number = number << 8 | std::uint8_t(data[i]);
    return number;
}

} // namespace

QString typeName(std::uint32_t type) {
    static const char* const Names[] = {"REG_NONE",
                                        "REG_SZ",
                                        "REG_EXPAND_SZ",
                                        "REG_BINARY",
                                        "REG_DWORD",
                                        "REG_DWORD_BIG_ENDIAN",
                                        "REG_LINK",
                                        "REG_MULTI_SZ",
                                        "REG_RESOURCE_LIST",
                                        "REG_FULL_RESOURCE_DESCRIPTOR",
                                        "REG_RESOURCE_REQUIREMENTS_LIST",
                                        "REG_QWORD"};
    if (type < std::size(Names))
        return QLatin1String(Names[type]);
    return QStringLiteral("REG_") + hex(type);
}

DecodedData decodeData(const Value& value) {
    switch (value.type) {
    case regtype::Sz:
    case regtype::ExpandSz:
    case regtype::Link: {
        std::optional<QString> text = utf16Text(value.data);
        if (!text)
            return {};
        // "ab" followed by two NULs gives "ab", but "ab", NUL, "c" gives nothing, as cutting at
        // the NUL would lose the "c". Text without a NUL is taken whole.
        const qsizetype nul = text->indexOf(QChar(u'\0'));
        if (nul >= 0) {
            for (qsizetype i = nul; i < text->size(); ++i)
                if (text->at(i) != QChar(u'\0'))
                    return {};
            text->truncate(nul);
        }
        return *text;
    }
    case regtype::MultiSz: {
        std::optional<QString> text = utf16Text(value.data);
        if (!text)
            return {};
        // Windows ends the list with an empty string: two NULs, or one after no string at all.
        if (text->endsWith(QChar(u'\0')))
            text->chop(1);
        // At most two NULs go: a, NUL, b, NUL, NUL becomes a, NUL, b and splits into "a" and "b".
        // Any further NUL stays and yields an empty string in the list.
        if (text->endsWith(QChar(u'\0')))
            text->chop(1);
        // Splitting an empty text would give a list of one empty string.
        if (text->isEmpty())
            return QStringList();
        return text->split(QChar(u'\0'));
    }
    case regtype::Dword:
        if (value.data.size() != 4)
            return {};
        return littleEndian(value.data);
    case regtype::DwordBigEndian: {
        if (value.data.size() != 4)
            return {};
        // Reversed in a copy, as the value is const: 00 00 01 00 becomes 00 01 00 00, which reads
        // as 256.
        QByteArray reversed = value.data;
        std::reverse(reversed.begin(), reversed.end());
        return littleEndian(reversed);
    }
    case regtype::Qword:
        if (value.data.size() != 8)
            return {};
        return littleEndian(value.data);
    default:
        return {};
    }
}

QString dataText(const DecodedData& data) {
    if (const auto* text = std::get_if<QString>(&data))
        return *text;
    if (const auto* strings = std::get_if<QStringList>(&data))
        return strings->join(u'\n');
    if (const auto* number = std::get_if<std::uint64_t>(&data))
        return QString::number(*number);
    return {};
}

} // namespace quernix::records
