#pragma once

#include "app/commands/source_info.h"

namespace quernix::info {

// What a registry export is: its encoding, its header line, and its keys and values, counted
// as reading it leaves them. Throws SourceError when it cannot be read or is no export.
SourceInfo describeExport(const QString& path);

} // namespace quernix::info
