#pragma once

#include <cstddef>

namespace quernix {

// What Windows lets a registry hold. Readers take a longer name or a deeper key as damage, so
// that what a file costs stays in proportion to what real registries hold.
constexpr std::size_t MaxKeyNameLength = 255;     // UTF-16 code units
constexpr std::size_t MaxValueNameLength = 16383; // UTF-16 code units
constexpr std::size_t MaxKeyDepth = 512;          // levels below a root

} // namespace quernix
