/*
 * Lists a key's subkeys or values as names with their indexes, sorted and each name once. Both
 * functions collect the names in source order and leave sorting and dropping repeats to inOrder.
 */
#include "registry/diff/sorted_names.h"

#include "registry/dispatch/names.h"

#include <algorithm>

namespace quernix::diff {
namespace {

// Sources list names in name order almost always, so sorting is the exception.
std::vector<NamedIndex> inOrder(std::vector<NamedIndex> names) {
    const auto before = [](const NamedIndex& a, const NamedIndex& b) {
        // Names that count as the same are ordered by index, so the one listed first is kept
        // below: Run at index 4 and RUN at index 1 leave RUN.
        if (sameName(a.name, b.name))
            return a.index < b.index;
        return compareNames(a.name, b.name) < 0;
    };
    if (!std::is_sorted(names.begin(), names.end(), before))
        std::sort(names.begin(), names.end(), before);
    const auto repeated = [](const NamedIndex& a, const NamedIndex& b) {
        return sameName(a.name, b.name);
    };
    // std::unique drops neighbours, so it depends on the order made above.
    names.erase(std::unique(names.begin(), names.end(), repeated), names.end());
    return names;
}

} // namespace

std::vector<NamedIndex> subkeysByName(Key& key) {
    std::vector<NamedIndex> names(key.subkeyCount());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = NamedIndex{key.subkeyName(i), i};
    return inOrder(std::move(names));
}

std::vector<NamedIndex> valuesByName(Key& key) {
    std::vector<NamedIndex> names(key.valueCount());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = NamedIndex{key.valueName(i), i};
    return inOrder(std::move(names));
}

} // namespace quernix::diff
