#pragma once

#include "registry/names/names.h"

#include <cstddef>
#include <optional>

namespace quernix {

// Searches `count` entries kept in compareNames order, nameAt(i) giving the i-th entry's name.
// Names equal but for letter case sort together, so the first of them is found.

// The first entry whose name does not sort before `name`, letter case ignored: where `name`
// is, or belongs.
template <typename NameAt>
std::size_t lowerBoundName(std::size_t count, QStringView name, NameAt&& nameAt) {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (compareFolded(nameAt(middle), name) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The entry of that name, letter case ignored.
template <typename NameAt>
std::optional<std::size_t> findName(std::size_t count, QStringView name, NameAt&& nameAt) {
    const std::size_t index = lowerBoundName(count, name, nameAt);
    if (index < count && sameName(nameAt(index), name))
        return index;
    return std::nullopt;
}

} // namespace quernix
