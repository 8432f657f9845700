/*
 * Describes a hive from its base block outward, so that what was learned is still told when a
 * later stage fails. The file is mapped and its base block read, the transaction logs beside it
 * are found and, if asked for, replayed, and the resulting bytes are opened to count keys and
 * values. A failure to open them ends up in the record and in `failure` instead of being thrown.
 * The hive's record comes first, followed by one for each log found.
 */
#include "app/commands/hive_info.h"

#include "registry/hive/base_block.h"
#include "registry/hive/byte_view.h"
#include "registry/hive/log_files.h"
#include "registry/hive/log_recovery.h"
#include "registry/hive/regf_format.h"
#include "registry/hive/transaction_log.h"
#include "registry/model/file_bytes.h"
#include "registry/model/file_tree.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/sources/hive_place.h"

#include <QFileInfo>

namespace quernix::info {
namespace {

Record logRecord(const QString& path) {
    Record record{"log", path, {}};
    record.text("path", path);
    // An empty log is settled here and not handed to the reader, which would have nothing to
    // parse.
    if (statPath(path).info.st_size == 0)
        return record.text("unusable", QStringLiteral("empty"));
    // The result holds either the log or the reason it cannot be used; a reason ends the record
    // early.
    auto read = hive::readTransactionLog(path);
    if (const auto* reason = std::get_if<QString>(&read))
        return record.text("unusable", *reason);
    const hive::TransactionLog& log = std::get<hive::TransactionLog>(read);
    const bool newFormat = log.format == hive::TransactionLog::Format::New;
    record.text("format", newFormat ? QStringLiteral("new (log entries)")
                                    : QStringLiteral("old (dirty sectors)"));
    record.number("entries", log.entries.size());
    // front and back need at least one entry. Entries numbered 7, 8 and 9 give a first sequence of
    // 7 and a last of 9.
    if (!log.entries.empty())
        record.number("first_sequence", log.entries.front().sequence)
            .number("last_sequence", log.entries.back().sequence);
    // Damage is told beside the entries and does not replace them, so a record can have both.
    if (log.damage)
        record.text("damage", QStringLiteral("at offset %1: %2")
                                  .arg(hive::hex(log.damage->offset), log.damage->reason));
    return record;
}

void addBaseBlock(Record& record, const hive::ByteView& base, const QString& path,
                  std::size_t fileSize) {
    using namespace hive::regf::base;
    record.text("version",
                QStringLiteral("%1.%2").arg(base.u32(MajorVersion)).arg(base.u32(MinorVersion)));
    // The state rests on the two sequence numbers alone: 12 and 12 are clean, 12 and 11 dirty,
    // whatever the checksum says.
    record.number("primary_sequence", base.u32(PrimarySequence))
        .number("secondary_sequence", base.u32(SecondarySequence))
        .text("state", base.u32(PrimarySequence) == base.u32(SecondarySequence)
                           ? QStringLiteral("clean")
                           : QStringLiteral("dirty"));
    record.text("checksum",
                hive::checksumMatches(base) ? QStringLiteral("valid") : QStringLiteral("wrong"));
    // A fault does not stop the description; the fields after it are still read from the block as
    // it stands.
    if (const auto fault = hive::baseBlockFault(base))
        record.text("base_block", QStringLiteral("unusable: %1").arg(*fault));
    record.time("last_written", base.u64(LastWritten));
    const QString embedded = hive::embeddedName(base);
    // The place is worked out from both the name stored in the hive and the file's own name.
    record.text("embedded_name", embedded)
        .text("place", placeText(placeHive(embedded, QFileInfo(path).fileName())))
        .number("file_size", fileSize)
        .number("bins_size", base.u32(BinsSize));
}

void addReplay(Record& record, const QString& path,
               const std::optional<hive::AppliedReplay>& applied, QStringList notes) {
    if (applied) {
        // Summed over the logs that were applied: 3 from one and 4 from another give 7. The
        // field's name then tells whether these are sectors or entries.
        std::uint64_t entries = 0;
        for (const auto& from : applied->logs)
            entries += from.count;
        // The removal below compares whole strings, so the text built there must stay the same as
        // the note from the recovery, or the replay would be told twice.
        const QString told = hive::appliedText(*applied);
        // The line that tells the replay says what the replay field says.
        notes.removeAll(
            QStringLiteral("%1: recovered from its transaction logs: %2").arg(path, told));
        record.text("replay", told)
            .number(applied->oldFormat ? "replay_sectors" : "replay_entries", entries);
        if (!applied->logs.empty())
            record.number("replay_sequence", applied->sequence);
    } else {
        record.text("replay", QStringLiteral("none"));
    }
    if (!notes.isEmpty())
        record.list("replay_notes", notes);
}

} // namespace

SourceInfo describeHive(const QString& path, hive::Logs logs) {
    const std::shared_ptr<const FileBytes> bytes = mapFile(path);
    const hive::ByteView file(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    // Must precede the slice and the field reads, which take a full base block for granted.
    if (file.size() < hive::regf::base::Size)
        throw SourceError(QStringLiteral("%1: %2 bytes, too short for a hive's base block of %3")
                              .arg(path)
                              .arg(file.size())
                              .arg(hive::regf::base::Size));
    SourceInfo info{path, {Record{"hive", {}, {}}}, {}};
    // A reference into the vector, which adding a record may move in memory. So the hive's record
    // has to be finished before the log records are appended at the end.
    Record& hiveRecord = info.records.front();
    addBaseBlock(hiveRecord, file.slice(0, hive::regf::base::Size), path, file.size());

    const QStringList found = hive::findTransactionLogs(systemFiles(), path);
    if (!found.isEmpty())
        hiveRecord.list("logs", found);
    // Starts as the file on disk and is replaced if logs are replayed. The base block fields and
    // file size above were taken from the disk bytes, so they show the state before the replay,
    // while the counts below show the one after.
    std::shared_ptr<const FileBytes> opened = bytes;
    QStringList replayNotes;
    if (logs == hive::Logs::Apply) {
        hive::RecoveredHive recovered = hive::recoverHive(
            systemFiles(), path, bytes, [&](const QString& note) { replayNotes << note; });
        opened = recovered.bytes;
        addReplay(hiveRecord, path, recovered.applied, replayNotes);
    } else {
        hiveRecord.text("replay", QStringLiteral("none: --no-logs shows the hive as on disk"));
    }

    // Declared outside the try block so that warnings given before a failure are still listed.
    QStringList notes;
    const WarningSink note = [&](const QString& warning) { notes << warning; };
    try {
        const hive::OpenedHive hive = hive::openFileBytes(opened, path, note);
        const auto counts = countStoredKeys({hive.root}, true, note);
        StoredCounts total;
        for (const auto& [file, count] : counts) {
            total.keys += count.keys;
            total.values += count.values;
        }
        // Reached once counting is complete, so a hive that fails on the way has an "unusable"
        // field and no partial counts.
        hiveRecord.number("keys", total.keys).number("values", total.values);
    } catch (const SourceError& error) {
        info.failure = QString::fromStdString(error.what());
        hiveRecord.text("unusable", *info.failure);
    }
    if (!notes.isEmpty())
        hiveRecord.list("notes", notes);
    // Uses the list found earlier, so the logs are described with --no-logs too.
    for (const QString& log : found)
        info.records.push_back(logRecord(log));
    return info;
}

} // namespace quernix::info
