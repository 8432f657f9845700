// Writes the seeds of the deleted-record fuzzer into the folder named first: hives our writer
// makes and then deletes from as Windows does, and, for each real hive in the folder named second
// (when given), small hives each holding one of its free cells that still hold a key node or a
// value key, beside the real hive itself when it is small.
#include "registry/hive/hive_image.h"
#include "registry/hive/regf_format.h"
#include "registry/model/source_error.h"
#include "tests/support/hive_deletion.h"
#include "tests/support/hive_writer.h"
#include "tests/support/seed_folder.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <cstring>

using namespace quernix;
using namespace quernix::testing;

namespace {

// The cap covers a whole hive, not one bin: once 16 cells are collected, the walk ends in the
// later bins too.
constexpr int CellsPerHive = 16;
constexpr qint64 WholeHiveBytes = 300 * 1024;

// The deletions in main refer to \Inner, \Inner\Leaf and the root's values 0 and 1, so a rename or
// reorder here has to be matched there.
TreeKey seedTree() {
    TreeKey leaf{
        QStringLiteral("Leaf"), {}, {{QStringLiteral("d"), regtype::Dword, QByteArray(4, '\1')}}};
    TreeKey inner{QStringLiteral("Inner"),
                  {leaf, {QStringLiteral("Ünïcødé™"), {}, {}}},
                  {{QStringLiteral("s"), regtype::Sz, utf16z(u"text"_qs)},
                   {QStringLiteral("big"), regtype::Binary, QByteArray(20000, 'b')}}};
    return {QStringLiteral("ROOT"),
            {inner, {QStringLiteral("Kept"), {}, {}}},
            {{QStringLiteral("v1"), regtype::Sz, utf16z(u"one"_qs)},
             {QStringLiteral("v2"), regtype::Sz, utf16z(u"two"_qs)}}};
}

// A small live hive with one more bin holding `cell` as it was found.
QByteArray hiveAround(const QByteArray& cell) {
    QByteArray bytes =
        writeHive({QStringLiteral("ROOT"), {{QStringLiteral("a"), {}, {}}}, {}}).bytes;
    // Offset of the new bin as its header must state it: counted from the first bin, so without
    // the 4096-byte base block.
    const auto start = std::uint32_t(bytes.size() - 4096);
    // Bin header, cell and 8 spare bytes, rounded up to whole 4096-byte pages. The spare bytes
    // leave room for a closing free cell: an 80-byte cell gives 120 and so 4096, while one of 4064
    // gives 4104 and so 8192.
    const auto binSize = std::uint32_t((32 + cell.size() + 8 + 4095) / 4096 * 4096);
    QByteArray bin(qsizetype(binSize), '\0');
    std::memcpy(bin.data(), "hbin", 4);
    putU32(bin, 4, start);
    putU32(bin, 8, binSize);
    // The copy includes the cell's own size field, still positive, so the cell stays free in the
    // new hive.
    std::memcpy(bin.data() + 32, cell.constData(), std::size_t(cell.size()));
    const auto rest = std::uint32_t(binSize - 32 - cell.size());
    // A positive size makes the remainder one free cell, so cells fill the bin to its end.
    if (rest >= 8)
        putU32(bin, std::size_t(32 + cell.size()), rest);
    bytes += bin;
    // The header's size of all bins has to take in the added one, and the checksum covers this
    // field, so it is fixed afterwards.
    putU32(bytes, 0x28, std::uint32_t(bytes.size() - 4096));
    fixChecksum(bytes);
    return bytes;
}

// Free cells of the hive holding "nk" or "vk" at a cell boundary inside them.
std::vector<QByteArray> freeCellsWithRecords(const QByteArray& file) {
    std::vector<QByteArray> cells;
    std::shared_ptr<hive::HiveImage> image;
    try {
        image = hive::HiveImage::fromBytes(file, QStringLiteral("seed"), {});
    } catch (const SourceError&) {
        // A file that does not open as a hive yields no cells, so the folder may hold other files
        // as well.
        return cells;
    }
    const hive::ByteView& bins = image->bins();
    for (const auto& span : image->usableBins()) {
        std::uint32_t at = span.start + 32;
        while (span.end - at >= 8 && int(cells.size()) < CellsPerHive) {
            const std::uint32_t field = bins.u32(at);
            // Cells in use store their size negated: 0xffffffb0 is a used cell of 0x50 bytes, a
            // plain 0x50 a free one.
            const std::uint32_t size = field & 0x80000000 ? 0u - field : field;
            // A size of 0 would keep the walk in place for ever, and one past the span would make
            // the unsigned `span.end - at` wrap. The rest of this bin is given up and the next one
            // tried.
            if (size < 8 || size % 8 != 0 || size > span.end - at)
                break;
            const QByteArray cell(reinterpret_cast<const char*>(bins.data()) + at, qsizetype(size));
            bool holdsRecord = false;
            // Freed neighbours may have merged into this cell. Cells start at multiples of 8 and
            // their signature follows a 4-byte size, so a record swallowed at offset 0x50 shows
            // its letters at 0x54, which is 4 + 10 * 8.
            for (qsizetype i = 4; i + 2 <= cell.size() && !holdsRecord; i += 8)
                holdsRecord = cell.mid(i, 2) == "nk" || cell.mid(i, 2) == "vk";
            if (!(field & 0x80000000) && holdsRecord)
                cells.push_back(cell);
            at += size;
        }
    }
    return cells;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = seedArguments(argc, argv, "REAL-HIVES");
    if (!arguments)
        return 2;
    const QDir& dir = arguments->seeds;
    struct Deletion {
        const char* name;
        void (*change)(WrittenHive&);
    };
    const Deletion deletions[] = {
        {"nothing", [](WrittenHive&) {}},
        {"subtree", [](WrittenHive& h) { deleteKey(h, QStringLiteral("\\Inner")); }},
        {"leaf", [](WrittenHive& h) { deleteKey(h, QStringLiteral("\\Inner\\Leaf")); }},
        {"last-value", [](WrittenHive& h) { deleteValue(h, QString(), 1); }},
        {"first-value", [](WrittenHive& h) { deleteValue(h, QString(), 0); }},
        {"node-reused",
         [](WrittenHive& h) {
             // Looked up before the deletion, while the key is still sure to be listed.
             const std::uint32_t node = h.keys.at(QStringLiteral("\\Inner")).nk;
             deleteKey(h, QStringLiteral("\\Inner"));
             reuseFreeSpace(h, node, 0x50);
         }},
    };
    for (const Deletion& deletion : deletions) {
        // Built anew for each deletion, so that no seed carries the changes of the one before.
        WrittenHive hive = writeHive(seedTree());
        deletion.change(hive);
        if (!writeSeed(dir, QStringLiteral("written-") + QLatin1String(deletion.name), hive.bytes))
            return 1;
    }
    if (!arguments->drawnFrom)
        return 0;
    for (const QFileInfo& info : arguments->drawnFrom->entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        int index = 0;
        for (const QByteArray& cell : freeCellsWithRecords(bytes))
            if (!writeSeed(dir, QStringLiteral("%1-free-%2").arg(info.fileName()).arg(index++),
                           hiveAround(cell)))
                return 1;
        // `index` now counts the cells written, so a hive without a matching free cell is not
        // copied whole either, however small.
        if (index > 0 && info.size() <= WholeHiveBytes && !writeSeed(dir, info.fileName(), bytes))
            return 1;
    }
    return 0;
}
