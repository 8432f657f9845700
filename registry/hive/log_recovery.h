#pragma once

#include "registry/model/file_bytes.h"
#include "registry/model/file_tree.h"
#include "registry/model/warnings.h"

#include <QString>
#include <memory>

namespace quernix::hive {

// The hive at `path` in `tree` (whose bytes are `primary`) as Windows loads it: when it is dirty,
// or its base block is unusable and a log beside it holds a good copy, its transaction logs are
// applied in memory (see planReplay for which entries) and the replayed bytes are given; otherwise
// `primary` itself. What was applied, and every log left out with the reason, is told through
// `warn`, one line each. Never writes, renames or locks the hive or its logs.
std::shared_ptr<const FileBytes> recoverWithLogs(const FileTree& tree, const QString& path,
                                                 std::shared_ptr<const FileBytes> primary,
                                                 const WarningSink& warn);

} // namespace quernix::hive
