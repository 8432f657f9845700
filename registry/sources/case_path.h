#pragma once

#include <QString>
#include <optional>

namespace quernix {

// The file or folder at `relative` (names joined by '/') below `base`, each name matched without
// regard to letter case as on a Windows volume mounted on Linux; an exact match is preferred.
std::optional<QString> findPathIgnoringCase(const QString& base, QStringView relative);

} // namespace quernix
