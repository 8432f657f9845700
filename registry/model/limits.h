#pragma once

#include <cstddef>

namespace quernix {

// Windows refuses to create keys more than this many levels below a root.
constexpr std::size_t MaxKeyDepth = 512;

} // namespace quernix
