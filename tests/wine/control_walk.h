#pragma once

#include "registry/dispatch/dispatch.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quernix::testing {

struct WalkTotals {
    std::size_t keys = 0;
    std::size_t values = 0;
    std::size_t dataLength = 0; // characters of ValueData read as text
};

struct WalkLimits {
    // Links can lead back up the tree, so a walk of an untrusted file needs bounds.
    std::size_t depth = static_cast<std::size_t>(-1);
    std::size_t keys = static_cast<std::size_t>(-1);
};

// Visits every key below a root and every value of each through the dispatch interface alone,
// as the window does: FirstSubKey/NextSubKey/ExitKey to move, ValueName/ValueType/ValueData to
// read. Iterative, so a deep tree cannot exhaust the stack. onKey sees each key's path.
inline WalkTotals walkRoot(Dispatch& control, std::int16_t root,
                           const std::function<void(const QString&)>& onKey = {},
                           WalkLimits limits = {}) {
    WalkTotals totals;
    auto isTrue = [&](DispId id) { return toBool(control.call(id)); };
    auto visit = [&] {
        ++totals.keys;
        if (onKey)
            onKey(toText(control.get(DispId::KeyPath)));
        if (!isTrue(DispId::FirstValue))
            return;
        do {
            toText(control.get(DispId::ValueName));
            const std::int32_t type = toInt32(control.get(DispId::ValueType));
            const Variant data = control.get(DispId::ValueData);
            totals.dataLength += type == 2 ? 4 : static_cast<std::size_t>(toText(data).size());
            ++totals.values;
        } while (isTrue(DispId::NextValue));
    };
    control.put(DispId::RootKey, Variant(root));
    visit();
    std::size_t depth = 0;
    bool descend = true;
    while (totals.keys < limits.keys) {
        if (descend && depth < limits.depth && isTrue(DispId::FirstSubKey)) {
            ++depth;
            toText(control.get(DispId::SubKeyName));
            visit();
            continue;
        }
        if (depth == 0)
            break;
        if (isTrue(DispId::NextSubKey)) {
            toText(control.get(DispId::SubKeyName));
            visit();
            descend = true;
            continue;
        }
        control.call(DispId::ExitKey);
        --depth;
        descend = false;
    }
    return totals;
}

} // namespace quernix::testing
