#pragma once

#include "registry/model/key.h"

#include <QString>
#include <vector>

namespace quernix::diff {

struct NamedValue {
    QString name;
    std::size_t index;
};

// The key's values by name (letter case ignored), each name once: of names that differ only in
// letter case, the one the source lists first stands, as a lookup by name finds it.
std::vector<NamedValue> valuesByName(Key& key);

} // namespace quernix::diff
