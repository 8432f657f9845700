#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace quernix::testing {

// Bytes of the hive bins a log carries: `bytes` go to cell offset `offset`.
struct LogPage {
    std::uint32_t offset = 0;
    QByteArray bytes;
};

// One new-format entry: the hive's sequence number and bins size once it is applied.
struct WrittenLogEntry {
    std::uint32_t sequence = 0;
    std::uint32_t binsSize = 0;
    std::vector<LogPage> pages; // whole 4 KiB pages
};

// A new-format transaction log of `hive` (whose base block it copies, with both sequence
// numbers set to `sequence`), holding `entries` sealed with their Marvin32 hashes.
QByteArray writeNewLog(const QByteArray& hive, std::uint32_t sequence,
                       const std::vector<WrittenLogEntry>& entries);

// An old-format log: `hive`'s base block with both sequence numbers `sequence` and the bins size
// `binsSize`, a dirty vector, and the dirty 512-byte sectors of `sectors`.
QByteArray writeOldLog(const QByteArray& hive, std::uint32_t sequence, std::uint32_t binsSize,
                       const std::vector<LogPage>& sectors);

// The 4 KiB pages of `after`'s hive bins that differ from `before`'s (or lie past its end).
std::vector<LogPage> changedPages(const QByteArray& before, const QByteArray& after);

// A dirty hive as Windows leaves one: `before` with its sequence numbers apart, and a
// new-format log whose one entry takes it to `after`.
struct DirtyHiveFiles {
    QByteArray hive;
    QByteArray log;
};
DirtyHiveFiles dirtyHive(QByteArray before, const QByteArray& after, std::uint32_t sequence = 10);

// Recomputes the hashes of the new-format entry at file offset `at` after a test changed it.
void resealEntry(QByteArray& log, std::size_t at);

} // namespace quernix::testing
