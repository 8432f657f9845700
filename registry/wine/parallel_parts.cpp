/*
 * Cuts a byte range into roughly equal parts that can be read independently, moving each cut
 * forward to a place that the caller's nextSplit accepts.
 */
#include "registry/wine/parallel_parts.h"

#include <algorithm>

namespace quernix::wine::detail {

std::vector<const char*> partStarts(const char* begin, const char* end, std::size_t maxParts,
                                    std::size_t minPartBytes,
                                    const std::function<const char*(const char*)>& nextSplit) {
    const auto size = static_cast<std::size_t>(end - begin);
    // Rounds down, so 10 bytes with a minimum of 4 give 2 parts; the clamps rule out a division by
    // zero and leave one part even for an empty range.
    const std::size_t parts = std::clamp<std::size_t>(size / std::max<std::size_t>(minPartBytes, 1),
                                                      1, std::max<std::size_t>(maxParts, 1));
    std::vector<const char*> starts{begin};
    for (std::size_t k = 1; k < parts; ++k) {
        const char* target = begin + size / parts * k;
        if (target <= starts.back())
            continue;
        const char* split = nextSplit(target);
        if (!split)
            break;
        if (split > starts.back())
            starts.push_back(split);
    }
    return starts;
}

} // namespace quernix::wine::detail
