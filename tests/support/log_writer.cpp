/*
 * Builds registry transaction logs in memory, in the new and the old format. Both writers begin
 * with a copy of the hive's first sector under a renewed checksum, then append the changed data
 * padded to 512-byte sectors. dirtyHive joins the parts: it sets the hive's sequence numbers
 * apart, has changedPages find what differs and wraps that in a single new-format entry.
 */
#include "tests/support/log_writer.h"

#include "registry/hive/marvin32.h"
#include "tests/support/hive_writer.h"

#include <cstring>

namespace quernix::testing {

namespace {

constexpr std::size_t Sector = 512;
constexpr std::size_t Page = 4096;
constexpr std::uint64_t Seed = 0x82ef4d887a4e55c5;

void putU64(QByteArray& bytes, std::size_t at, std::uint64_t value) {
    putU32(bytes, at, std::uint32_t(value));
    putU32(bytes, at + 4, std::uint32_t(value >> 32));
}

std::uint64_t hashOf(const QByteArray& bytes, std::size_t at, std::size_t length) {
    return hive::marvin32(reinterpret_cast<const unsigned char*>(bytes.constData()) + at, length,
                          Seed);
}

// The checksum comes last because it covers the fields set before it.
QByteArray logBaseBlock(const QByteArray& hive, std::uint32_t sequence, std::uint32_t type) {
    QByteArray base = hive.left(Sector);
    putU32(base, 0x04, sequence);
    putU32(base, 0x08, sequence);
    putU32(base, 0x1c, type);
    fixChecksum(base);
    return base;
}

// The outer remainder keeps an aligned length as it is: 1000 bytes gain 24, 1024 gain none.
void padToSector(QByteArray& bytes) {
    bytes.append(QByteArray((Sector - bytes.size() % Sector) % Sector, '\0'));
}

} // namespace

// The order matters: the hash at 0x20 covers the first 0x20 bytes, which include the hash just
// stored at 0x18. The length comes from the entry's own size field, which must be at least 0x28
// and end inside the log.
void resealEntry(QByteArray& log, std::size_t at) {
    std::uint32_t size = 0;
    std::memcpy(&size, log.constData() + at + 4, 4);
    putU64(log, at + 0x18, hashOf(log, at + 0x28, size - 0x28));
    putU64(log, at + 0x20, hashOf(log, at, 0x20));
}

QByteArray writeNewLog(const QByteArray& hive, std::uint32_t sequence,
                       const std::vector<WrittenLogEntry>& entries) {
    QByteArray log = logBaseBlock(hive, sequence, 6);
    for (const WrittenLogEntry& written : entries) {
        const std::size_t at = std::size_t(log.size());
        QByteArray entry(0x28, '\0');
        std::memcpy(entry.data(), "HvLE", 4);
        putU32(entry, 0x0c, written.sequence);
        putU32(entry, 0x10, written.binsSize);
        putU32(entry, 0x14, std::uint32_t(written.pages.size()));
        for (const LogPage& page : written.pages) {
            QByteArray ref(8, '\0');
            putU32(ref, 0, page.offset);
            putU32(ref, 4, std::uint32_t(page.bytes.size()));
            entry += ref;
        }
        // All references come before all page bytes, in the same order, so one 4096-byte page
        // makes 40 + 8 + 4096 = 4144 bytes, padded to 4608.
        for (const LogPage& page : written.pages)
            entry += page.bytes;
        padToSector(entry);
        // Set after padding and before resealing, since resealEntry reads this size and hashes the
        // padding too.
        putU32(entry, 0x04, std::uint32_t(entry.size()));
        log += entry;
        resealEntry(log, at);
    }
    return log;
}

QByteArray writeOldLog(const QByteArray& hive, std::uint32_t sequence, std::uint32_t binsSize,
                       const std::vector<LogPage>& sectors) {
    QByteArray base = hive.left(Sector);
    putU32(base, 0x28, binsSize);
    QByteArray log = logBaseBlock(base, sequence, 1);
    // One bit for each sector: bins of 4096 bytes need 8 bits, one byte. Runs must lie within
    // `binsSize`, start and end on sector boundaries and not overlap.
    QByteArray bitmap(binsSize / Sector / 8, '\0');
    QByteArray data;
    for (const LogPage& run : sectors)
        for (std::size_t i = 0; i * Sector < std::size_t(run.bytes.size()); ++i) {
            // A run at offset 4608 starts at sector 9, which is bit 1 of byte 1.
            const std::size_t sector = run.offset / Sector + i;
            bitmap[qsizetype(sector / 8)] = char(bitmap[qsizetype(sector / 8)] | 1 << sector % 8);
        }
    // Sectors go in the order of their bits, whatever order the runs came in.
    for (std::size_t sector = 0; sector < std::size_t(bitmap.size()) * 8; ++sector)
        if (bitmap[qsizetype(sector / 8)] >> sector % 8 & 1)
            for (const LogPage& run : sectors)
                if (sector * Sector >= run.offset &&
                    sector * Sector < run.offset + std::size_t(run.bytes.size()))
                    data += run.bytes.mid(qsizetype(sector * Sector - run.offset), Sector);
    log += QByteArray("DIRT") + bitmap;
    padToSector(log);
    return log + data;
}

std::vector<LogPage> changedPages(const QByteArray& before, const QByteArray& after) {
    std::vector<LogPage> pages;
    // Starts past the base block, so file offset 8192 becomes cell offset 4096. Past the end of
    // `before`, mid gives fewer bytes, so the page counts as changed.
    for (std::size_t at = Page; at + Page <= std::size_t(after.size()); at += Page) {
        const QByteArray page = after.mid(qsizetype(at), Page);
        if (before.mid(qsizetype(at), Page) != page)
            pages.push_back(LogPage{std::uint32_t(at - Page), page});
    }
    return pages;
}

DirtyHiveFiles dirtyHive(QByteArray before, const QByteArray& after, std::uint32_t sequence) {
    // With the default of 10 the hive holds 11 and 10, the mark of an unfinished write, while the
    // log and its entry carry 10.
    putU32(before, 0x04, sequence + 1);
    putU32(before, 0x08, sequence);
    fixChecksum(before);
    const WrittenLogEntry entry{sequence, std::uint32_t(after.size() - Page),
                                changedPages(before, after)};
    return {before, writeNewLog(before, sequence, {entry})};
}

} // namespace quernix::testing
