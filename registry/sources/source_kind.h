#pragma once

#include <QString>

namespace quernix {

enum class SourceKind { WinePrefix, WindowsInstallation, Hive, Export, DiskImage };

// What the file or folder at `path` holds, told by its content, not its name: a folder with
// system.reg is a Wine prefix, one with Windows/System32/config (any letter case) a Windows
// installation; a file starting "regf" a hive, one whose first line is a registry export's
// header an export, one a disk image's signature (see image::imageFormat) a disk image. The path is
// taken as bytes (see native_path.h). Throws SourceError naming the path and the reason for
// anything else, an empty path included.
SourceKind recogniseSource(const QString& path);

} // namespace quernix
