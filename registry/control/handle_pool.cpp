/*
 * Gives out the lowest free slot as a multiple of KeyHandleStep and takes it back on release, so a
 * released handle is used again before the pool grows.
 */
#include "registry/control/handle_pool.h"

#include "registry/dispatch/handles.h"

#include <algorithm>

namespace quernix {

std::uint32_t HandlePool::acquire() {
    auto it = std::find(inUse_.begin(), inUse_.end(), false);
    const auto slot = static_cast<std::uint32_t>(it - inUse_.begin());
    if (it == inUse_.end())
        inUse_.push_back(true);
    else
        *it = true;
    return KeyHandleStep * (slot + 1);
}

void HandlePool::release(std::uint32_t handle) {
    // Handle 0 would wrap slot round to a huge number; the test below ignores it, along with any
    // handle that is no multiple of the step.
    const std::size_t slot = handle / KeyHandleStep - 1;
    if (handle % KeyHandleStep == 0 && handle != 0 && slot < inUse_.size())
        inUse_[slot] = false;
}

} // namespace quernix
