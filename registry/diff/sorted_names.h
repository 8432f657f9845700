#pragma once

#include "registry/model/key.h"

#include <QString>
#include <vector>

namespace quernix::diff {

// A name of a subkey or a value and its index in the key.
struct NamedIndex {
    QString name;
    std::size_t index;
};

// The key's subkeys, or its values, by name in the window's order (letter case ignored), each
// name once: of names that differ only in letter case, the one the source lists first stands,
// as a lookup by name finds it.
std::vector<NamedIndex> subkeysByName(Key& key);
std::vector<NamedIndex> valuesByName(Key& key);

} // namespace quernix::diff
