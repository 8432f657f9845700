#pragma once

#include "app/window_entry.h"

#include <QString>
#include <variant>

namespace quernix {

// The window library's file for a program in programDir: the installed one beside it, the build
// folder's when the program runs from its build folder, else the configured install location.
QString windowLibraryPath(const QString& programDir);

// The disk-image module's file for a program in programDir, found alike (see
// image::setImageModuleFinder).
QString imageModulePath(const QString& programDir);

// The window library loaded and its entry found, or what went wrong, in words.
std::variant<RunWindow, QString> loadWindowLibrary(const QString& path);

} // namespace quernix
