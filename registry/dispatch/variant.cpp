/*
 * Converts Variant values to integers, Booleans and text, and names their types for messages. The
 * numeric conversions throw ConversionError when a value does not fit, and toText and typeName,
 * which accept every value, supply the wording.
 */
#include "registry/dispatch/variant.h"

#include <limits>

namespace quernix {
namespace {

template <typename Int> Int toInteger(const Variant& value, const char* target) {
    // Builds the error without throwing it, so the text is put together only on failure.
    auto fail = [&] {
        return ConversionError(QStringLiteral("cannot convert %1 \"%2\" to a %3")
                                   .arg(typeName(value), toText(value), QLatin1String(target))
                                   .toStdString());
    };
    // Wide enough for every source type, so the range check below works on the exact number: the
    // text "3000000000" is read whole, then refused as above 2147483647.
    std::int64_t wide = 0;
    if (const auto* i16 = std::get_if<std::int16_t>(&value)) {
        wide = *i16;
    } else if (const auto* i32 = std::get_if<std::int32_t>(&value)) {
        wide = *i32;
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        // True is -1, all bits set rather than just the lowest, so that every bit of it tests
        // true and its complement is false.
        wide = *flag ? -1 : 0;
    } else if (const auto* text = std::get_if<QString>(&value)) {
        bool ok = false;
        // Spaces around the number are allowed, so " 12 " gives 12; empty text and words such as
        // "True" fail.
        wide = text->trimmed().toLongLong(&ok);
        if (!ok)
            throw fail();
    } else {
        throw fail();
    }
    if (wide < std::numeric_limits<Int>::min() || wide > std::numeric_limits<Int>::max())
        throw fail();
    return static_cast<Int>(wide);
}

} // namespace

std::int32_t toInt32(const Variant& value) {
    return toInteger<std::int32_t>(value, "32-bit integer");
}

bool toBool(const Variant& value) {
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    // Any nonzero number is true, also as text: "-1" gives true and "0" false. What toInt32 cannot
    // convert throws.
    return toInt32(value) != 0;
}

QString toText(const Variant& value) {
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* i16 = std::get_if<std::int16_t>(&value))
        return QString::number(*i16);
    if (const auto* i32 = std::get_if<std::int32_t>(&value))
        return QString::number(*i32);
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("True") : QStringLiteral("False");
    // An empty variant gives an empty string rather than an error.
    return QString();
}

QString typeName(const Variant& value) {
    // The numbers are positions in Variant's list of alternatives, so a change to that order must
    // be repeated here.
    switch (value.index()) {
    case 0:
        return QStringLiteral("empty");
    case 1:
        return QStringLiteral("16-bit integer");
    case 2:
        return QStringLiteral("32-bit integer");
    case 3:
        return QStringLiteral("Boolean");
    default:
        return QStringLiteral("text");
    }
}

} // namespace quernix
