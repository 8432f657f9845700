#pragma once

#include "registry/model/key.h"

#include <array>
#include <memory>

namespace quernix {

// What a registry source gives the control: one key for each predefined root, by index.
using Roots = std::array<std::shared_ptr<Key>, RootCount>;

inline std::shared_ptr<Key>& rootOf(Roots& roots, Root root) {
    return roots[static_cast<std::size_t>(root)];
}

// Every root an empty key.
Roots emptyRoots();

} // namespace quernix
