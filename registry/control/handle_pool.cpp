#include "registry/control/handle_pool.h"

#include <algorithm>

namespace quernix {

std::uint32_t HandlePool::acquire() {
    auto it = std::find(inUse_.begin(), inUse_.end(), false);
    const auto slot = static_cast<std::uint32_t>(it - inUse_.begin());
    if (it == inUse_.end())
        inUse_.push_back(true);
    else
        *it = true;
    return 4 * (slot + 1);
}

void HandlePool::release(std::uint32_t handle) {
    const std::size_t slot = handle / 4 - 1;
    if (handle % 4 == 0 && handle != 0 && slot < inUse_.size())
        inUse_[slot] = false;
}

} // namespace quernix
