#pragma once

#include <cstdint>
#include <vector>

namespace quernix {

// Hands out key handles as the system does: the lowest free nonzero multiple of 4.
class HandlePool {
public:
    std::uint32_t acquire();
    void release(std::uint32_t handle);

private:
    std::vector<bool> inUse_; // slot i is handle 4 * (i + 1)
};

} // namespace quernix
