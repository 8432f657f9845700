#pragma once

#include "app/commands/source_info.h"

namespace quernix::info {

// What a disk image holds (see summariseImage): its container, size and partition table, and
// each volume with its place, file system, Windows installation and shadow copies. Throws
// SourceError when it is no disk image or cannot be read.
SourceInfo describeDiskImage(const QString& path);

} // namespace quernix::info
