/*
 * Turns the bytes of a registry transaction log into the writes it holds for a hive's bins, as
 * views into those bytes rather than copies. readLog checks the base block, then hands the rest to
 * readEntries or readDirtySectors, depending on the file type found there. Damage to the base
 * block refuses the whole log, while a bad new-format entry or a bad dirty bin header is stored in
 * `damage` and what was read before it is kept. The hashes are not checked on the way: checkHashes
 * does that for one entry, and release drops the pages of a part that is no longer needed.
 */
#include "registry/hive/transaction_log.h"

#include "registry/hive/base_block.h"
#include "registry/hive/log_format.h"
#include "registry/hive/marvin32.h"
#include "registry/hive/regf_format.h"
#include "registry/model/source_error.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quernix::hive {

namespace {

using namespace regf::log;

// Checks one new-format entry at `at` and gives it; raises HiveDamage saying why it is damaged.
LogEntry readEntry(const ByteView& file, std::size_t at) {
    // The caller has made sure that the fixed header, up to PageRefs, lies in the file; the size
    // it declares is still unchecked.
    const ByteView header = file.slice(at, entry::PageRefs);
    const std::uint32_t size = header.u32(entry::Size);
    // The lower bound keeps `size - entry::PageRefs` below from wrapping, and makes readEntries
    // move forward with each entry it keeps.
    if (size < entry::PageRefs || size % SectorSize != 0)
        throw HiveDamage(
            QStringLiteral("its size of %1 bytes is no whole number of sectors").arg(size));
    if (!file.contains(at, size))
        throw HiveDamage(QStringLiteral("it is cut short: it declares %1 bytes, the file holds %2 "
                                        "from there")
                             .arg(size)
                             .arg(file.size() - at));
    const ByteView whole = file.slice(at, size);
    LogEntry read;
    read.whole = whole;
    read.sequence = header.u32(entry::Sequence);
    read.binsSize = header.u32(entry::BinsSize);
    read.flags = header.u32(entry::Flags);
    if (read.binsSize % regf::bin::Alignment != 0)
        throw HiveDamage(QStringLiteral("its hive size of %1 bytes is no whole number of pages")
                             .arg(read.binsSize));
    const std::uint32_t count = header.u32(entry::PageCount);
    const ByteView body = whole.slice(entry::PageRefs, size - entry::PageRefs);
    // Checks the whole table of references at once, so the loop can read any of the `count`
    // references without a check of its own.
    if (!body.containsArray(0, count, entry::PageRefSize))
        throw HiveDamage(QStringLiteral("its %1 page references do not fit it").arg(count));
    // The pages' bytes follow the table back to back, in the order of the references: with 3
    // references the first page starts at 3 * PageRefSize, the second one `length` bytes later.
    std::size_t pageAt = std::size_t(count) * entry::PageRefSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = body.u32(i * entry::PageRefSize);
        const std::uint32_t length = body.u32(i * entry::PageRefSize + 4);
        if (offset % regf::bin::Alignment != 0 || length == 0 || length % regf::bin::Alignment != 0)
            throw HiveDamage(QStringLiteral("its page at %1 of %2 bytes is not page-aligned")
                                 .arg(hex(offset))
                                 .arg(length));
        // Compared by subtraction because a 32-bit sum could wrap: offset 0xfffff000 plus length
        // 0x2000 gives 0x1000, which would pass as inside the hive.
        if (offset > read.binsSize || length > read.binsSize - offset)
            throw HiveDamage(
                QStringLiteral("its page at %1 of %2 bytes lies past the hive's %3 bytes")
                    .arg(hex(offset))
                    .arg(length)
                    .arg(read.binsSize));
        if (!body.contains(pageAt, length))
            throw HiveDamage(
                QStringLiteral("its page at %1 runs past the entry's end").arg(hex(offset)));
        read.runs.push_back(DirtyRun{offset, body.slice(pageAt, length)});
        pageAt += length;
    }
    // Counts references, not pages of the alignment's size: one reference may cover several of
    // those.
    read.pageCount = count;
    return read;
}

// Walks the entries from the end of the base block, each starting where the one before it ends.
// The loop ends when too few bytes are left for a header, at a missing signature, or at the first
// damaged entry, since a damaged entry's size cannot be relied on to find the next.
void readEntries(TransactionLog& log, const ByteView& file) {
    for (std::size_t at = BaseBlockSize; file.contains(at, entry::PageRefs);) {
        if (!file.holdsText(at + entry::Signature, entry::SignatureText))
            return;
        try {
            LogEntry entry = readEntry(file, at);
            // The size as checked, not read again: the file may change while it is mapped.
            at += entry.whole.size();
            log.entries.push_back(std::move(entry));
        } catch (const HiveDamage& damage) {
            // `at` moves on only after readEntry has returned, so here it is still the start of
            // the failing entry. The loop condition has already shown that its sequence field lies
            // in the file.
            log.damage = LogDamage{at, file.u32(at + entry::Sequence), damage.reason()};
            return;
        }
    }
}

// A dirty sector for cell offset `offset` that starts a bin holds a usable bin header; raises
// HiveDamage saying why not. A sector that starts no bin passes.
void checkDirtyBinHeader(const ByteView& sector, std::uint32_t offset) {
    using namespace regf::bin;
    // An aligned sector without the signature passes too, as it may lie inside a bin longer than
    // one page.
    if (offset % Alignment != 0 || !sector.holdsText(Signature, SignatureText))
        return;
    const std::uint32_t size = sector.u32(Size);
    if (sector.u32(Offset) != offset || size < Alignment || size % Alignment != 0)
        throw HiveDamage(QStringLiteral("its dirty bin at %1 says it is at %2 and %3 bytes long")
                             .arg(hex(offset), hex(sector.u32(Offset)))
                             .arg(size));
}

// The dirty vector covers the hive bins as the log's base block sizes them.
void readDirtySectors(TransactionLog& log, const ByteView& file) {
    const std::uint32_t binsSize = log.baseBlock.u32(regf::base::BinsSize);
    if (binsSize % regf::bin::Alignment != 0)
        throw HiveDamage(
            QStringLiteral("its hive size of %1 bytes is no whole number of pages").arg(binsSize));
    // One bit stands for one sector. With 512-byte sectors a hive of 0x3000 bytes has 24 of them
    // and so a vector of 3 bytes; the page check above keeps this division exact.
    const std::size_t bitmapBytes = binsSize / SectorSize / 8;
    if (!file.contains(BaseBlockSize + dirty::Bitmap, bitmapBytes))
        throw HiveDamage(
            QStringLiteral("its dirty vector of %1 bytes runs past the end of the file")
                .arg(bitmapBytes));
    const ByteView bitmap = file.slice(BaseBlockSize + dirty::Bitmap, bitmapBytes);
    const std::size_t vectorEnd = BaseBlockSize + dirty::Bitmap + bitmapBytes;
    // The sectors start at the next sector boundary after the vector: with 512-byte sectors an end
    // at 519 gives 1024, and an end at 1024 stays there.
    std::size_t sectorAt = (vectorEnd + SectorSize - 1) / SectorSize * SectorSize;
    // `whole` stays empty in this entry, which is how checkHashes knows that there are no hashes
    // to compare.
    LogEntry entry;
    entry.sequence = log.baseBlock.u32(regf::base::SecondarySequence);
    entry.binsSize = binsSize;
    entry.flags = log.baseBlock.u32(regf::base::Flags);
    for (std::size_t byte = 0; byte < bitmapBytes && !log.damage; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit) {
            // Clean sectors take no room in the log, so `sectorAt` must not move for a clear bit.
            if ((bitmap.data()[byte] >> bit & 1) == 0)
                continue;
            if (!file.contains(sectorAt, SectorSize))
                throw HiveDamage(QStringLiteral("the file ends at %1, before the dirty sectors "
                                                "its vector marks")
                                     .arg(hex(file.size())));
            // The lowest bit comes first: byte 1, bit 3 is sector 11, at cell offset 0x1600 with
            // 512-byte sectors.
            const auto offset = std::uint32_t((byte * 8 + bit) * SectorSize);
            // Windows checks each dirty bin header and stops the recovery at a bad one.
            try {
                checkDirtyBinHeader(file.slice(sectorAt, SectorSize), offset);
            } catch (const HiveDamage& damage) {
                // The break below leaves only the loop over bits; the outer loop then ends because
                // `damage` is set. The bad sector is not added.
                log.damage = LogDamage{sectorAt, entry.sequence, damage.reason()};
                break;
            }
            // Sectors next to each other in the hive and in the log make one run.
            DirtyRun* last = entry.runs.empty() ? nullptr : &entry.runs.back();
            // Sectors 2 and 3 make one run of 1024 bytes at 0x400, while 2 and 5 make two runs, at
            // 0x400 and 0xa00, though they touch in the log. Widening the view stays inside the
            // file because the new sector was checked above.
            if (last && last->offset + last->data.size() == offset &&
                last->data.origin() + last->data.size() == sectorAt)
                *last = DirtyRun{last->offset,
                                 ByteView(last->data.data(), last->data.size() + SectorSize,
                                          last->data.origin())};
            else
                entry.runs.push_back(DirtyRun{offset, file.slice(sectorAt, SectorSize)});
            sectorAt += SectorSize;
            ++entry.pageCount;
        }
    // Reached after a bad bin header as well, with the sectors before it, and with no runs when no
    // bit is set.
    log.entries.push_back(std::move(entry));
}

} // namespace

// One hash covers everything from the page references to the entry's end, the other the first
// HeaderHashedBytes of the header; both must match. The subtraction cannot wrap for entries from
// readEntry, which refuses sizes below PageRefs.
void checkHashes(const LogEntry& entry) {
    const ByteView& whole = entry.whole;
    if (whole.size() == 0)
        return;
    if (marvin32(whole.data() + entry::PageRefs, whole.size() - entry::PageRefs, entry::HashSeed) !=
            whole.u64(entry::EntryHash) ||
        marvin32(whole.data(), entry::HeaderHashedBytes, entry::HashSeed) !=
            whole.u64(entry::HeaderHash))
        throw HiveDamage(QStringLiteral("its hashes are wrong"));
}

void TransactionLog::release(const ByteView& part) const {
    if (!mapped)
        return; // dropping pages of memory we hold would lose them
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(part.data());
    // The start is rounded up and the end down, so pages shared with neighbouring data stay. With
    // 4096-byte pages, 0x3000 bytes from 0x1200 give back 0x2000 to 0x4000. A part that fills no
    // whole page leaves `end` at or below `first`, and nothing is dropped.
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + part.size()) / page * page;
    // Unchanged pages of a private file mapping read back from the file when touched again.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

namespace {

TransactionLog readLog(const QString& path, std::shared_ptr<const FileBytes> bytes, bool mapped) {
    const ByteView file(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    if (!file.holdsText(regf::base::Signature, regf::base::SignatureText))
        throw HiveDamage(QStringLiteral("not a transaction log: it does not start with \"regf\""));
    if (file.size() < BaseBlockSize)
        throw HiveDamage(QStringLiteral("not a usable transaction log: it is %1 bytes, shorter "
                                        "than its %2-byte base block")
                             .arg(file.size())
                             .arg(BaseBlockSize));
    TransactionLog log;
    log.path = path;
    log.mapped = mapped;
    log.baseBlock = file.slice(0, BaseBlockSize);
    const std::uint32_t type = log.baseBlock.u32(regf::base::FileType);
    if (type != OldFileType && type != NewFileType)
        throw HiveDamage(QStringLiteral("not a transaction log (file type %1)").arg(type));
    if (!checksumMatches(log.baseBlock))
        throw HiveDamage(QStringLiteral("its base block's checksum is wrong"));
    log.format = type == NewFileType ? TransactionLog::Format::New : TransactionLog::Format::Old;
    if (log.format == TransactionLog::Format::New) {
        readEntries(log, file);
    } else {
        // Only old-format logs are refused for differing sequence numbers; readDirtySectors can
        // then take the secondary one as the entry's sequence.
        if (log.baseBlock.u32(regf::base::PrimarySequence) !=
            log.baseBlock.u32(regf::base::SecondarySequence))
            throw HiveDamage(QStringLiteral("it was never completely written (sequence numbers %1 "
                                            "and %2)")
                                 .arg(log.baseBlock.u32(regf::base::PrimarySequence))
                                 .arg(log.baseBlock.u32(regf::base::SecondarySequence)));
        if (!file.holdsText(BaseBlockSize + dirty::Signature, dirty::SignatureText))
            throw HiveDamage(QStringLiteral("no dirty vector (\"DIRT\") follows its base block"));
        readDirtySectors(log, file);
    }
    // Moving the shared pointer does not move the bytes, so the views made above stay valid. They
    // last as long as this log or another owner holds the bytes, so a run must not outlive them.
    log.bytes = std::move(bytes);
    return log;
}

} // namespace

// Pass `mapped` as true only for an unchanged private mapping of the file, because release drops
// pages on the strength of it.
TransactionLog readTransactionLog(const QString& path, std::shared_ptr<const FileBytes> bytes,
                                  bool mapped) {
    return readLog(path, std::move(bytes), mapped);
}

TransactionLog readTransactionLog(const QString& path) {
    return readLog(path, mapFile(path), true);
}

} // namespace quernix::hive
