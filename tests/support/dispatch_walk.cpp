/*
 * Walks a tree depth first through a control that holds the current position, and adds up keys,
 * values and data sizes. Each key is visited right after the move onto it, before its subkeys. The
 * local depth mirrors the control's position, so every successful FirstSubKey needs its ExitKey.
 */
#include "tests/support/dispatch_walk.h"

#include "registry/dispatch/value_code.h"
#include "registry/dispatch/variant.h"

namespace quernix::testing {

WalkTotals walkRoot(Dispatch& control, std::int16_t root,
                    const std::function<void(const QString&)>& onKey, WalkLimits limits) {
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
            totals.dataLength += type == static_cast<std::int32_t>(ValueCode::Number)
                                     ? 4
                                     : static_cast<std::uint64_t>(toText(data).size());
            ++totals.values;
        } while (isTrue(DispId::NextValue));
    };
    control.put(DispId::RootKey, Variant(root));
    visit();
    std::size_t depth = 0;
    bool descend = true;
    // Tested before each move, so the root is counted even with a limit of 0.
    while (totals.keys < limits.keys) {
        if (descend && depth < limits.depth && isTrue(DispId::FirstSubKey)) {
            ++depth;
            toText(control.get(DispId::SubKeyName));
            visit();
            continue;
        }
        // Back at the root, whose siblings are not part of the walk.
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
        // The subkeys of the key just returned to are done; descending again would enter its first
        // one once more, without end.
        descend = false;
    }
    return totals;
}

} // namespace quernix::testing
