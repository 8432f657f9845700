#pragma once

#include <cstddef>

namespace quernix {

// Windows refuses to create keys more than this many levels below a root.
constexpr std::size_t MaxKeyDepth = 512;

// Nor does it hold longer names, in UTF-16 code units. Readers take a longer name, like a deeper
// key, as damage, so that what a file costs stays in proportion to what real registries hold.
constexpr std::size_t MaxKeyNameLength = 255;
constexpr std::size_t MaxValueNameLength = 16383;

} // namespace quernix
