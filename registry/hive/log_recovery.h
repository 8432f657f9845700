#pragma once

#include "registry/model/file_bytes.h"
#include "registry/model/file_tree.h"
#include "registry/model/warnings.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quernix::hive {

// The hive at `path` in `tree` (whose bytes are `primary`) as Windows loads it: when it is dirty,
// or its base block is unusable and a log beside it holds a good copy, its transaction logs are
// applied in memory (see planReplay for which entries) and the replayed bytes are given; otherwise
// `primary` itself. What was applied, and every log left out with the reason, is told through
// `warn`, one line each. Never writes, renames or locks the hive or its logs.
std::shared_ptr<const FileBytes> recoverWithLogs(const FileTree& tree, const QString& path,
                                                 std::shared_ptr<const FileBytes> primary,
                                                 const WarningSink& warn);

// What a replay applied: for each log (by file name), in the order its entries first apply, how
// many of its entries it gave (dirty sectors, for a log of the old format), and the sequence
// number the hive reached. No logs when the base block alone was restored from one.
struct AppliedReplay {
    struct FromLog {
        QString log;
        std::size_t count = 0;
    };
    std::vector<FromLog> logs;
    bool oldFormat = false;
    std::uint32_t sequence = 0;
};

// The replay as recovery tells it: "applied 2 entries of SYSTEM.LOG1 and 1 entry of
// SYSTEM.LOG2, up to sequence number 12", or "no log entries applied".
QString appliedText(const AppliedReplay& applied);

// The hive's bytes as recoverWithLogs gives them, and what the replay applied to make them;
// nothing applied when they are `primary` itself.
struct RecoveredHive {
    std::shared_ptr<const FileBytes> bytes;
    std::optional<AppliedReplay> applied;
};
RecoveredHive recoverHive(const FileTree& tree, const QString& path,
                          std::shared_ptr<const FileBytes> primary, const WarningSink& warn);

} // namespace quernix::hive
