/*
 * Resolves the folder once and each asked path in full, then compares the two as text.
 */
#include "registry/sources/installation_bounds.h"

#include "registry/model/native_path.h"

namespace quernix {

InstallationBounds::InstallationBounds(const QString& dir)
    : root_(resolvedPath(dir).value_or(dir)) {
    // The closing slash keeps "/mnt/win" from taking "/mnt/windows" as inside.
    if (!root_.endsWith(u'/'))
        root_ += u'/';
}

std::optional<QString> InstallationBounds::outsideTarget(const QString& path) const {
    const auto target = resolvedPath(path);
    // The slash added to the target lets the folder itself count as inside.
    if (!target || (*target + u'/').startsWith(root_))
        return std::nullopt;
    return target;
}

} // namespace quernix
