/*
 * Reads the export twice: as plain text for its encoding and header line, and through the parser
 * for the roots whose keys and values are counted. Warnings from opening and from counting gather
 * in one list, which becomes the record's notes unless it stays empty.
 */
#include "app/commands/export_info.h"

#include "registry/regfile/reg_file.h"
#include "registry/regfile/reg_file_text.h"

#include <QRegularExpression>
#include <algorithm>

namespace quernix::info {
namespace {

// The first line of the export's text, up to a bounded length.
QString headerLine(const regfile::RegFileText& text) {
    // Bounds both the conversion and the search for a line end, so a large file without line
    // breaks costs no more than a small one; a first line of 300 units comes out as its first 256.
    constexpr std::size_t LongestHeader = 256;
    const std::size_t length = std::min(text.length(), LongestHeader);
    QString line = text.encoding() == regfile::RegFileText::Encoding::Utf16
                       ? QString::fromUtf16(text.utf16(), qsizetype(length))
                       : QString::fromUtf8(text.utf8(), qsizetype(length));
    const qsizetype end = line.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? line : line.left(end);
}

} // namespace

SourceInfo describeExport(const QString& path) {
    const auto text = regfile::RegFileText::fromFile(path);
    QStringList notes;
    const WarningSink note = [&](const QString& warning) { notes << warning; };
    Roots roots = regfile::openFile(path, note);
    const auto counts =
        countStoredKeys(std::vector<std::shared_ptr<Key>>(roots.begin(), roots.end()), false, note);
    // The counts come one entry per file, so they are summed into a single pair for the record.
    StoredCounts total;
    for (const auto& [file, count] : counts) {
        total.keys += count.keys;
        total.values += count.values;
    }
    SourceInfo info{path, {Record{"export", {}, {}}}, {}};
    Record& record = info.records.front();
    record
        .text("encoding", text->encoding() == regfile::RegFileText::Encoding::Utf16
                              ? QStringLiteral("UTF-16LE")
                              : QStringLiteral("UTF-8"))
        .text("header", headerLine(*text))
        .number("keys", total.keys)
        .number("values", total.values);
    if (!notes.isEmpty())
        record.list("notes", notes);
    return info;
}

} // namespace quernix::info
