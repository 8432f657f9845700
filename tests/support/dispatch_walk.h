#pragma once

#include "registry/dispatch/dispatch.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quernix::testing {

struct WalkTotals {
    std::size_t keys = 0; // the root included
    std::size_t values = 0;
    std::uint64_t dataLength = 0; // characters of text data, 4 for a number
};

struct WalkLimits {
    // Links can lead back up the tree, so a walk of an untrusted file needs bounds.
    std::size_t depth = static_cast<std::size_t>(-1);
    std::size_t keys = static_cast<std::size_t>(-1);
};

// Visits every key below a root and every value of each through the dispatch interface alone,
// as the window does: FirstSubKey/NextSubKey/ExitKey to move, ValueName/ValueType/ValueData to
// read. Iterative, so a deep tree cannot exhaust the stack. onKey sees each key's path.
WalkTotals walkRoot(Dispatch& control, std::int16_t root,
                    const std::function<void(const QString&)>& onKey = {}, WalkLimits limits = {});

} // namespace quernix::testing
