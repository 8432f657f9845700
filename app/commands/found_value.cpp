#include "app/commands/found_value.h"

#include "registry/control/value_data.h"
#include "window/rendering/byte_dump.h"
#include "window/rendering/hex_rendering.h"
#include "window/rendering/unnamed_value.h"

namespace quernix {

QStringList searchedData(const Value& value) {
    switch (valueCode(value)) {
    case ValueCode::Text:
        return {toText(valueData(value))};
    case ValueCode::Number: {
        const std::int32_t number = toInt32(valueData(value));
        return {QString::number(static_cast<std::uint32_t>(number)), hexRendering(number)};
    }
    case ValueCode::Bytes:
        break;
    }
    return {byteLine(value.data)};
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
