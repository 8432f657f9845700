#pragma once

#include "registry/model/file_tree.h"

#include <QString>
#include <optional>

namespace quernix {

// How a volume's names are written as bytes: UTF-8, or Latin-1 on a volume copied through a
// Latin-1 system.
enum class NameBytes { Utf8, Latin1 };

// The file or folder at `relative` (names joined by '/') below `base` in `tree`, each name
// matched without regard to letter case as NTFS does; an exact match is preferred. With
// NameBytes::Latin1 the names on disk are read as Latin-1, and a name of `relative` with a
// character beyond U+00FF matches nothing.
std::optional<QString> findPathIgnoringCase(const FileTree& tree, const QString& base,
                                            QStringView relative,
                                            NameBytes bytes = NameBytes::Utf8);
// The same in the files of this system.
std::optional<QString> findPathIgnoringCase(const QString& base, QStringView relative,
                                            NameBytes bytes = NameBytes::Utf8);

// A name from a folder listing as the user reads it when the volume's names are written in
// `bytes`.
QString readableName(const QString& listed, NameBytes bytes);

} // namespace quernix
