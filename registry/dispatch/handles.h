#pragma once

#include <cstddef>
#include <cstdint>

namespace quernix {

// A root's own handle; the keys opened below it take the lowest free nonzero multiple of
// KeyHandleStep.
constexpr std::uint32_t rootHandle(std::size_t rootIndex) {
    return 0x80000000u + static_cast<std::uint32_t>(rootIndex);
}
constexpr std::uint32_t KeyHandleStep = 4;

} // namespace quernix
