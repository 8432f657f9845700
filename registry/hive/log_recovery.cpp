#include "registry/hive/log_recovery.h"

#include "registry/hive/base_block.h"
#include "registry/hive/log_files.h"
#include "registry/hive/log_format.h"
#include "registry/hive/regf_format.h"
#include "registry/hive/replay_plan.h"
#include "registry/hive/replayed_bytes.h"
#include "registry/hive/transaction_log.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/model/usable_cpus.h"
#include "registry/model/written_mapping.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>

namespace quernix::hive {

namespace {

using Format = TransactionLog::Format;

// A log belongs to the hive when both name the same file; with the hive's base block unusable,
// an old-format log may instead match the last-written time the first bin keeps.
bool belongsTo(const TransactionLog& log, const ByteView& file, bool baseUsable) {
    if (sameFileName(log.baseBlock, file))
        return true;
    constexpr std::size_t BinTimestamp = regf::base::Size + regf::bin::Timestamp;
    return !baseUsable && file.contains(BinTimestamp, 8) &&
           file.u64(BinTimestamp) == log.baseBlock.u64(regf::base::LastWritten);
}

// The entries to apply, in order, over the base block the result starts from. Only the
// new-format entries planned to apply have their hashes checked, so stale ones cost nothing.
struct Replay {
    ByteView baseBlock;
    std::vector<PlannedEntry> entries;
    bool oldFormat = false;
};

QString countOf(std::size_t count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// What the new-format entries give, or nothing when none applies.
std::optional<Replay> planNew(const std::vector<TransactionLog>& logs, const ByteView& base,
                              const WarningSink& warn) {
    const ReplayPlan plan = planReplay(logs, base.u32(regf::base::SecondarySequence));
    for (const QString& warning : plan.warnings)
        warn(warning);
    if (plan.entries.empty())
        return std::nullopt;
    return Replay{base, plan.entries, false};
}

// The old format: the first log written at the same time as the hive whose sequence number is
// not behind the hive's.
std::optional<Replay> planOld(const std::vector<TransactionLog>& logs, const ByteView& base,
                              const WarningSink& warn) {
    using namespace regf::base;
    for (const TransactionLog& log : logs) {
        if (log.baseBlock.u64(LastWritten) != base.u64(LastWritten)) {
            warn(QStringLiteral("%1: written at another time than the hive; not used")
                     .arg(log.path));
            continue;
        }
        const LogEntry& entry = log.entries.front();
        if (entry.sequence < base.u32(SecondarySequence)) {
            warn(QStringLiteral("%1: older than the hive (sequence number %2, the hive is at %3); "
                                "not used")
                     .arg(log.path, QString::number(entry.sequence),
                          QString::number(base.u32(SecondarySequence))));
            continue;
        }
        if (log.damage) {
            warn(offsetWarning(log.path, log.damage->offset,
                               QStringLiteral("damaged (%1); %2")
                                   .arg(log.damage->reason,
                                        entry.runs.empty()
                                            ? QStringLiteral("not used")
                                            : QStringLiteral("only the sectors before it apply"))));
            if (entry.runs.empty())
                continue;
        }
        return Replay{base, {PlannedEntry{&log, &entry}}, true};
    }
    return std::nullopt;
}

// What was applied, by log in the order each first applies.
AppliedReplay appliedBy(const std::vector<PlannedEntry>& applied, bool oldFormat,
                        std::uint32_t sequence) {
    AppliedReplay replay{{}, oldFormat, sequence};
    for (const PlannedEntry& planned : applied) {
        const QString name = planned.log->path.mid(planned.log->path.lastIndexOf(u'/') + 1);
        auto from = std::find_if(replay.logs.begin(), replay.logs.end(),
                                 [&](const AppliedReplay::FromLog& f) { return f.log == name; });
        if (from == replay.logs.end())
            from = replay.logs.insert(from, {name, 0});
        from->count += oldFormat ? planned.entry->pageCount : 1;
    }
    return replay;
}

// What checkHashes finds wrong with each entry. Hashing is most of a replay's work and the
// entries are independent, so a few threads share it.
std::vector<std::optional<QString>> hashFaults(const std::vector<PlannedEntry>& entries) {
    std::vector<std::optional<QString>> faults(entries.size());
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i; (i = next++) < entries.size();) {
            try {
                checkHashes(*entries[i].entry);
            } catch (const HiveDamage& damage) {
                faults[i] = damage.reason();
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t wanted = std::min<std::size_t>({3, usableCpus(), entries.size() / 8});
        try {
            while (helpers.size() < wanted)
                helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to be had: the ones started, and this one, do the work.
        }
        work();
    } // the helpers are joined here
    return faults;
}

// Writes the replay into a copy-on-write image of the file and tells what was applied. `file`
// is the view of `primary` that was checked and planned from.
RecoveredHive build(const FileTree& tree, const QString& path, const FileBytes& primary,
                    const ByteView& file, const Replay& replay, const WarningSink& warn) {
    using namespace regf::base;
    // The image holds the file and every page the entries write; an entry's bins size alone,
    // which no page backs, costs nothing (the reader finds such bins missing and says so).
    std::size_t end = file.size();
    for (const PlannedEntry& planned : replay.entries)
        for (const DirtyRun& run : planned.entry->runs)
            end = std::max(end, Size + run.offset + run.data.size());
    auto bytes = tree.mapsFiles() ? std::make_shared<ReplayedBytes>(path, end)
                                  : std::make_shared<ReplayedBytes>(path, primary, end);
    // The image maps the file afresh: written to since `primary` was mapped, it may no longer
    // hold what was checked.
    if (primary.changedOnDisk())
        return {};
    // A page of the hive that vanishes while the replay writes it comes back as writable zeros;
    // the caller then finds the hive changed and drops the image.
    const WrittenMapping writing(bytes->data(), bytes->size());

    std::uint32_t sequence = replay.baseBlock.u32(SecondarySequence);
    std::uint32_t binsSize = replay.baseBlock.u32(BinsSize);
    std::uint32_t flags = replay.baseBlock.u32(Flags);
    const std::vector<std::optional<QString>> faults = hashFaults(replay.entries);
    std::vector<PlannedEntry> applied;
    for (std::size_t i = 0; i < replay.entries.size(); ++i) {
        const PlannedEntry& planned = replay.entries[i];
        const LogEntry& entry = *planned.entry;
        if (const auto& reason = faults[i]) {
            warn(damagedEntryWarning(planned.log->path, entry.whole.origin(), *reason, sequence));
            break;
        }
        // Each run lies within `end`.
        for (const DirtyRun& run : entry.runs) {
            bytes->write(Size + run.offset, run.data.data(), run.data.size());
            planned.log->release(run.data);
        }
        sequence = replay.oldFormat
                       ? std::max(entry.sequence, replay.baseBlock.u32(PrimarySequence))
                       : entry.sequence;
        binsSize = entry.binsSize;
        if (!replay.oldFormat)
            flags = entry.flags;
        applied.push_back(planned);
    }
    if (applied.empty() && replay.baseBlock.data() == file.data())
        return {};

    unsigned char base[regf::log::BaseBlockSize];
    std::memcpy(base, replay.baseBlock.data(), sizeof base);
    const auto put = [&base](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            base[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(PrimarySequence, sequence);
    put(SecondarySequence, sequence);
    put(FileType, PrimaryFileType);
    put(BinsSize, binsSize);
    put(Flags, flags);
    put(Checksum, baseBlockChecksum(ByteView(base, sizeof base)));
    bytes->write(0, base, sizeof base);
    AppliedReplay told = appliedBy(applied, replay.oldFormat, sequence);
    warn.note(
        QStringLiteral("%1: recovered from its transaction logs: %2").arg(path, appliedText(told)));
    return {bytes, std::move(told)};
}

// The logs beside a hive that belong to it, by format.
struct HiveLogs {
    std::vector<TransactionLog> newFormat;
    std::vector<TransactionLog> oldFormat;

    bool empty() const { return newFormat.empty() && oldFormat.empty(); }
    // The log whose copy of the base block is the newest.
    const TransactionLog& newest() const {
        const TransactionLog* newest = nullptr;
        for (const auto* logs : {&newFormat, &oldFormat})
            for (const TransactionLog& log : *logs)
                if (!newest || log.baseBlock.u32(regf::base::SecondarySequence) >
                                   newest->baseBlock.u32(regf::base::SecondarySequence))
                    newest = &log;
        return *newest;
    }
    // The first of them written to or shortened since it was mapped.
    const TransactionLog* changedOnDisk() const {
        for (const auto* logs : {&newFormat, &oldFormat})
            for (const TransactionLog& log : *logs)
                if (log.bytes->changedOnDisk())
                    return &log;
        return nullptr;
    }
};

// The replay of `logs` over the hive whose bytes are `primary` (viewed as `file`), or nothing
// when none applies; `fault` is what makes the hive's own base block unusable.
RecoveredHive replayLogs(const FileTree& tree, const QString& path, const FileBytes& primary,
                         const ByteView& file, const std::optional<QString>& fault,
                         const HiveLogs& logs, const WarningSink& warn) {
    ByteView base = file.slice(0, regf::base::Size);
    if (fault) {
        // The newest copy of the base block a log holds stands in for the hive's own.
        const TransactionLog& newest = logs.newest();
        base = newest.baseBlock;
        warn(QStringLiteral("%1: the base block is unusable (%2); restored from %3")
                 .arg(path, *fault, newest.path));
    }
    std::optional<Replay> replay;
    if (!logs.newFormat.empty())
        replay = planNew(logs.newFormat, base, warn);
    if (!replay && !logs.oldFormat.empty())
        replay = planOld(logs.oldFormat, base, warn);
    if (!replay && fault)
        replay = Replay{base, {}, false};
    if (!replay)
        return {};
    try {
        return build(tree, path, primary, file, *replay, warn);
    } catch (const SourceError& error) {
        warn(QStringLiteral("%1; its transaction logs are not applied")
                 .arg(QString::fromStdString(error.what())));
        return {};
    }
}

} // namespace

QString appliedText(const AppliedReplay& applied) {
    if (applied.logs.empty())
        return QStringLiteral("no log entries applied");
    QStringList parts;
    for (const AppliedReplay::FromLog& from : applied.logs)
        parts << QStringLiteral("%1 of %2")
                     .arg(applied.oldFormat ? countOf(from.count, "dirty sector", "dirty sectors")
                                            : countOf(from.count, "entry", "entries"),
                          from.log);
    return QStringLiteral("applied %1, up to sequence number %2")
        .arg(parts.join(QStringLiteral(" and ")))
        .arg(applied.sequence);
}

RecoveredHive recoverHive(const FileTree& tree, const QString& path,
                          std::shared_ptr<const FileBytes> primary, const WarningSink& warn) {
    using namespace regf::base;
    const ByteView file(reinterpret_cast<const unsigned char*>(primary->data()), primary->size());
    if (file.size() < Size || !file.holdsText(Signature, SignatureText))
        return {primary, {}};
    const ByteView primaryBase = file.slice(0, Size);
    std::optional<QString> fault;
    try {
        checkBaseBlock(primaryBase);
    } catch (const HiveDamage& damage) {
        fault = damage.reason();
    }
    if (!fault && primaryBase.u32(PrimarySequence) == primaryBase.u32(SecondarySequence))
        return {primary, {}};

    // What the replay tells is held back until the files it read are known to have held still:
    // bytes that changed under it would make it report damage or entries that are not there.
    std::vector<std::pair<bool, QString>> told; // a note?, and its text
    const WarningSink hold([&told](const QString& warning) { told.emplace_back(false, warning); },
                           [&told](const QString& note) { told.emplace_back(true, note); });
    HiveLogs logs;
    for (const QString& logPath : findTransactionLogs(tree, path)) {
        std::shared_ptr<const FileBytes> logBytes;
        try {
            logBytes = tree.read(logPath);
        } catch (const SourceError& error) {
            hold(QStringLiteral("%1; not used").arg(QString::fromStdString(error.what())));
            continue;
        }
        if (logBytes->size() == 0)
            continue; // Windows keeps an empty HIVE.LOG beside HIVE.LOG1 and HIVE.LOG2
        TransactionLog log;
        try {
            log = readTransactionLog(logPath, std::move(logBytes), tree.mapsFiles());
        } catch (const HiveDamage& damage) {
            hold(QStringLiteral("%1: %2; not used").arg(logPath, damage.reason()));
            continue;
        }
        if (!belongsTo(log, file, !fault)) {
            hold(QStringLiteral("%1: belongs to another hive (it names \"%2\", the hive \"%3\"); "
                                "not used")
                     .arg(logPath, embeddedName(log.baseBlock), embeddedName(primaryBase)));
            continue;
        }
        (log.format == Format::New ? logs.newFormat : logs.oldFormat).push_back(std::move(log));
    }
    RecoveredHive replayed;
    if (!logs.empty())
        replayed = replayLogs(tree, path, *primary, file, fault, logs, hold);
    const TransactionLog* changedLog = logs.changedOnDisk();
    if (changedLog || primary->changedOnDisk()) {
        warn(QStringLiteral("%1: changed on disk while the transaction logs of %2 were read; %2 "
                            "is shown without them")
                 .arg(changedLog ? changedLog->path : path, path));
        return {primary, {}};
    }
    for (const auto& [note, text] : told)
        note ? warn.note(text) : warn(text);
    if (!replayed.bytes)
        return {primary, {}};
    return replayed;
}

std::shared_ptr<const FileBytes> recoverWithLogs(const FileTree& tree, const QString& path,
                                                 std::shared_ptr<const FileBytes> primary,
                                                 const WarningSink& warn) {
    return recoverHive(tree, path, std::move(primary), warn).bytes;
}

} // namespace quernix::hive
