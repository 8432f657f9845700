/*
 * Gives each root its own empty in-memory key, leaving none nullptr.
 */
#include "registry/model/roots.h"

#include "registry/model/memory_key.h"

namespace quernix {

Roots emptyRoots() {
    Roots roots;
    for (auto& root : roots)
        root = std::make_shared<MemoryKey>();
    return roots;
}

} // namespace quernix
