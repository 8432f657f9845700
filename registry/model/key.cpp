#include "registry/model/key.h"

#include "registry/dispatch/names.h"

namespace quernix {

std::optional<std::size_t> Key::findSubkey(QStringView name) {
    const std::size_t count = subkeyCount();
    for (std::size_t i = 0; i < count; ++i)
        if (sameName(subkeyName(i), name))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> Key::findValue(QStringView name) {
    const std::size_t count = valueCount();
    for (std::size_t i = 0; i < count; ++i)
        if (sameName(valueName(i), name))
            return i;
    return std::nullopt;
}

} // namespace quernix
