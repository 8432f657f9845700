#pragma once

#include "app/commands/source_info.h"

namespace quernix::info {

// What a Wine prefix holds: its registry files, each with the architecture its header names,
// its keys and values counted and the newest time of a key in it. Throws SourceError when the
// prefix cannot be opened.
SourceInfo describeWinePrefix(const QString& dir);

} // namespace quernix::info
