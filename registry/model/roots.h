#pragma once

#include "registry/model/key.h"
#include "registry/names/root_keys.h"

#include <array>
#include <memory>

namespace quernix {

// The keys a registry source holds, one for each predefined root by index; nullptr for a root the
// source never names (the control shows it empty).
using Roots = std::array<std::shared_ptr<Key>, RootCount>;

inline std::shared_ptr<Key>& rootOf(Roots& roots, Root root) {
    return roots[static_cast<std::size_t>(root)];
}

// Every root an empty key.
Roots emptyRoots();

} // namespace quernix
