#pragma once

#include "registry/hive/byte_view.h"
#include "registry/model/file_bytes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quernix::hive {

// Bytes a log writes over the hive bins, at an offset counted from the first bin as a cell's is.
struct DirtyRun {
    std::uint32_t offset = 0;
    ByteView data;
};

// One write a log records; `sequence` and `binsSize` are the hive's once it is applied. An
// old-format log holds one, made of its dirty sectors.
struct LogEntry {
    std::uint32_t sequence = 0;
    std::uint32_t binsSize = 0;
    std::uint32_t flags = 0;
    std::vector<DirtyRun> runs;
    std::size_t pageCount = 0; // pages (new format) or sectors (old) it carries
    ByteView whole;            // the new-format entry as sealed by its hashes, else empty
};

// Raises HiveDamage when the entry's two Marvin32 hashes do not seal it (an old-format entry has
// none). Reads every byte of the entry.
void checkHashes(const LogEntry& entry);

// Where reading a log's entries, or an old-format log's sectors, stopped before their end.
struct LogDamage {
    std::size_t offset = 0;
    std::uint32_t claimedSequence = 0; // what the damaged entry says, whatever it is worth
    QString reason;
};

struct TransactionLog {
    enum class Format { Old, New };
    QString path;
    std::shared_ptr<const FileBytes> bytes;
    Format format = Format::New;
    ByteView baseBlock;            // the log's copy of the hive's base block, checksum checked
    std::vector<LogEntry> entries; // in the order the file holds them
    std::optional<LogDamage> damage;
    bool mapped = false; // the bytes are the file mapped, not a copy held in memory

    // Gives back the memory of pages of the mapped file once read, so that a replay holds the
    // log's pages and their copies in the hive at once only one entry at a time.
    void release(const ByteView& part) const;
};

// Reads the transaction log at `path`, whose base block must be a log's with a right checksum.
// Entries are kept in file order while each fits the file, its bins size is a whole number of
// pages and its pages lie within those bins and within the entry (hashes are left to
// checkHashes); the first that does not ends them, recorded as damage, and the first without an
// entry's signature ends them quietly. An old-format log must hold its dirty vector and the
// sectors it marks; they are kept up to the first that starts a bin whose header does not fit
// it (recorded as damage). Raises HiveDamage saying why when the file is no usable log,
// SourceError (naming the file) when it cannot be read.
TransactionLog readTransactionLog(const QString& path);

// The same over bytes already read. `mapped`: they are the file mapped, whose pages can be given
// back once read.
TransactionLog readTransactionLog(const QString& path, std::shared_ptr<const FileBytes> bytes,
                                  bool mapped = false);

} // namespace quernix::hive
