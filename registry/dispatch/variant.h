#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <variant>

namespace quernix {

// What crosses the dispatch boundary: nothing, a 16- or 32-bit integer, a Boolean or text.
using Variant = std::variant<std::monostate, std::int16_t, std::int32_t, bool, QString>;

// A conversion of a variant that cannot be made (text that is no number, a number out of range).
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integers and Booleans convert; text converts when it is a whole decimal number that fits.
std::int32_t toInt32(const Variant& value);
bool toBool(const Variant& value);
// Numbers become decimal text, Booleans "True" or "False", nothing the empty text.
QString toText(const Variant& value);

// For messages: "empty", "16-bit integer", "32-bit integer", "Boolean" or "text".
QString typeName(const Variant& value);

} // namespace quernix
