/*
 * Gives each root an empty MemoryKey of its own, so none is null.
 */
#include "registry/roots.h"

#include "registry/memory_key.h"

namespace quernix {

Roots emptyRoots() {
    Roots roots;
    for (auto& root : roots)
        root = std::make_shared<MemoryKey>();
    return roots;
}

} // namespace quernix
