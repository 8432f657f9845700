#pragma once

#include "registry/hive/transaction_log.h"

#include <QStringList>
#include <cstdint>
#include <vector>

namespace quernix::hive {

struct PlannedEntry {
    const TransactionLog* log = nullptr;
    const LogEntry* entry = nullptr;
};

// Which new-format entries a dirty hive takes, in the order they apply, and a warning for each
// log that gives none or stops early.
struct ReplayPlan {
    std::vector<PlannedEntry> entries;
    QStringList warnings;
};

// The warning for a damaged entry at `offset` of the log at `path` that ends the replay at
// sequence number `reached`.
QString damagedEntryWarning(const QString& path, std::size_t offset, const QString& reason,
                            std::uint32_t reached);

// The entries of all `logs` whose sequence numbers are at least `fromSequence` (the hive's
// secondary sequence number), in sequence order, as long as each follows the one before without
// a gap; a number two logs both hold is taken from the first. Windows words the start as the
// primary sequence number, but real hives need the secondary one: their first entry carries it,
// and leaving it out leaves cells that later entries rely on unwritten.
ReplayPlan planReplay(const std::vector<TransactionLog>& logs, std::uint32_t fromSequence);

} // namespace quernix::hive
