#pragma once

#include <cstdint>
#include <vector>

namespace quernix {

// Hands out the handles of keys opened below a root.
class HandlePool {
public:
    std::uint32_t acquire();
    void release(std::uint32_t handle);

private:
    std::vector<bool> inUse_; // slot i is handle KeyHandleStep * (i + 1)
};

} // namespace quernix
