/*
 * Chooses which log entries bring a dirty hive up to date and words the warnings for what is left
 * out. Entries from all logs are pooled, sorted by sequence number and cut at the first gap; a
 * second pass over the logs then judges each against the number that run reached. The plan only
 * points into the caller's logs, so these must outlive it and stay unmoved. No hashes are checked
 * here, so a replay may still end earlier than planned.
 */
#include "registry/hive/replay_plan.h"

#include "registry/model/warnings.h"

#include <algorithm>

namespace quernix::hive {

namespace {

QString range(std::uint32_t first, std::uint32_t last) {
    return first == last ? QStringLiteral("entry %1").arg(first)
                         : QStringLiteral("entries %1 to %2").arg(first).arg(last);
}

} // namespace

QString damagedEntryWarning(const QString& path, std::size_t offset, const QString& reason,
                            std::uint32_t reached) {
    return offsetWarning(path, offset,
                         QStringLiteral("the log entry here is damaged (%1); the hive is recovered "
                                        "up to sequence number %2 only")
                             .arg(reason, QString::number(reached)));
}

ReplayPlan planReplay(const std::vector<TransactionLog>& logs, std::uint32_t fromSequence) {
    ReplayPlan plan;
    std::vector<PlannedEntry> candidates;
    for (const TransactionLog& log : logs)
        for (const LogEntry& entry : log.entries)
            if (entry.sequence >= fromSequence)
                candidates.push_back(PlannedEntry{&log, &entry});
    // Stability matters: entries with equal numbers stay in the order of `logs`, so the duplicate
    // test below keeps the first log's copy.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.entry->sequence < b.entry->sequence;
    });
    for (const PlannedEntry& candidate : candidates) {
        // The gap test compares entries only with each other, so the lowest candidate starts the
        // run even when it lies above fromSequence.
        if (plan.entries.empty()) {
            plan.entries.push_back(candidate);
            continue;
        }
        const std::uint32_t last = plan.entries.back().entry->sequence;
        if (candidate.entry->sequence == last)
            continue;
        // With candidates 5, 6, 6, 8, 9 the run is 5, 6; the warning names entries 8 to 9 after 6.
        if (candidate.entry->sequence != last + 1) {
            plan.warnings << QStringLiteral("%1: %2 follow a gap after %3 and are left out")
                                 .arg(candidate.log->path, range(candidate.entry->sequence,
                                                                 candidates.back().entry->sequence))
                                 .arg(last);
            break;
        }
        plan.entries.push_back(candidate);
    }

    const std::uint32_t reached =
        plan.entries.empty() ? fromSequence : plan.entries.back().entry->sequence;
    for (const TransactionLog& log : logs) {
        const bool used = std::any_of(plan.entries.begin(), plan.entries.end(),
                                      [&](const PlannedEntry& p) { return p.log == &log; });
        // Damage matters only if it cost entries beyond the run: with 7 reached through another
        // log, a damaged entry claiming 7 goes unmentioned, one claiming 8 is reported.
        if (log.damage && log.damage->claimedSequence > reached &&
            log.damage->claimedSequence >= fromSequence)
            plan.warnings << damagedEntryWarning(log.path, log.damage->offset, log.damage->reason,
                                                 reached);
        else if (!used && log.entries.empty())
            plan.warnings << QStringLiteral("%1: holds no log entries; not used").arg(log.path);
        else if (!used && std::all_of(log.entries.begin(), log.entries.end(),
                                      [&](const auto& e) { return e.sequence < fromSequence; }))
            plan.warnings << QStringLiteral(
                                 "%1: older than the hive (its entries end at %2, the hive "
                                 "is at %3); not used")
                                 .arg(log.path, QString::number(log.entries.back().sequence),
                                      QString::number(fromSequence));
    }
    return plan;
}

} // namespace quernix::hive
