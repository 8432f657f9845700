/*
 * Lists a key's values sorted by name, each with its index in the key, and drops names that repeat
 * but for letter case.
 */
#include "registry/diff/value_names.h"

#include "registry/names/names.h"

#include <algorithm>

namespace quernix::diff {

std::vector<NamedValue> valuesByName(Key& key) {
    std::vector<NamedValue> names(key.valueCount());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = NamedValue{key.valueName(i), i};
    const auto before = [](const NamedValue& a, const NamedValue& b) {
        // The index breaks the tie so that the value listed first leads its run of equal names;
        // std::unique keeps the first of each run.
        if (sameName(a.name, b.name))
            return a.index < b.index;
        return compareNames(a.name, b.name) < 0;
    };
    std::sort(names.begin(), names.end(), before);
    const auto repeated = [](const NamedValue& a, const NamedValue& b) {
        return sameName(a.name, b.name);
    };
    names.erase(std::unique(names.begin(), names.end(), repeated), names.end());
    return names;
}

} // namespace quernix::diff
