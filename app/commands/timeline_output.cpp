/*
 * Writes timeline entries, one line each, as text, CSV, JSON lines or a body file. The constructor
 * puts out the CSV header, entry is then called for each key in the order wanted, and finish
 * flushes what is still buffered. Deleted keys are marked within the path in text and body files,
 * and by columns or fields of their own in CSV and JSON.
 */
#include "app/commands/timeline_output.h"

#include "app/commands/recovered_records.h"
#include "registry/hive/hive_records.h"
#include "registry/records/filetime.h"
#include "registry/records/record_text.h"

#include <cstdio>

namespace quernix {
namespace {

// The body file's name field: mactime splits a line at '|' and decodes %XX in every field.
void appendBodyName(std::string& out, QStringView path) {
    const std::size_t start = out.size();
    records::appendUtf8(out, path);
    // Only what was appended here is escaped, so the separators already in the line stay as they
    // are. The percent sign is escaped too, or a name that really holds "%7C" would be decoded to
    // a bar: "a|b%" becomes "a%7Cb%25".
    std::string escaped;
    for (std::size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '%' || c == '|' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", unsigned(static_cast<unsigned char>(c)));
            escaped += code;
        } else {
            escaped += c;
        }
    }
    out.replace(start, std::string::npos, escaped);
}

// The entry's path as text and body files name it: a deleted key marked so, the marked name
// built in `marked`.
QStringView markedPath(const TimelineEntry& entry, QString& marked) {
    // The result is a view of either the entry's path or `marked`, so both must outlive its use.
    if (!entry.deleted)
        return entry.path;
    marked = entry.path.toString() + QStringLiteral(" (deleted)");
    if (entry.deleted->brokenAt)
        marked =
            QStringLiteral("[partial path below %1, broken at %2] %3")
                .arg(entry.deleted->hivePlace, hive::fileOffset(*entry.deleted->brokenAt), marked);
    return marked;
}

} // namespace

TimelineWriter::TimelineWriter(regfile::OutputSink& sink, TimelineFormat format, bool withDeleted,
                               WarningSink warn)
    : out_(sink), format_(format), withDeleted_(withDeleted), warn_(std::move(warn)) {
    if (format_ == TimelineFormat::Csv) {
        out_.line() += withDeleted_ ? "time,path,source,deleted,offset,partial_path,broken_at"
                                    : "time,path,source";
        out_.endLine("\r\n");
    }
}

void TimelineWriter::entry(const TimelineEntry& entry) {
    const std::optional<QString> time = records::filetimeText(entry.filetime);
    if (!time && format_ == TimelineFormat::Bodyfile)
        warn_(QStringLiteral("%1: its last-write time (FILETIME %2) lies before 1601-01-02 or "
                             "after 9999; left out of the body file, which holds only dates")
                  .arg(entry.path, QString::number(entry.filetime)));
    else if (!time && format_ != TimelineFormat::JsonLines)
        warn_(records::badTimeMessage(entry.path, entry.filetime));
    // A time that cannot be shown as a date is given as its raw number in text and CSV, so the key
    // still gets its line.
    const QString timeText = time ? *time : QString::number(entry.filetime);
    std::string& line = out_.line();
    QString marked;
    switch (format_) {
    case TimelineFormat::Text:
        records::appendUtf8(line, timeText);
        line += "  ";
        records::appendUtf8(line, markedPath(entry, marked));
        out_.endLine();
        return;
    case TimelineFormat::Csv:
        records::appendCsvField(line, timeText);
        line += ',';
        records::appendCsvField(line, entry.path);
        line += ',';
        records::appendCsvField(line, entry.facts.source);
        // Live rows get four empty fields when the header has the deleted columns, so each row
        // keeps seven fields. The path is left unmarked here.
        if (entry.deleted)
            appendDeletedColumns(line, entry.deleted->offset, entry.deleted->brokenAt);
        else if (withDeleted_)
            line += ",,,,";
        out_.endLine("\r\n");
        return;
    case TimelineFormat::JsonLines: {
        records::JsonObject object(line);
        object.text("record", u"key").text("path", entry.path);
        records::addKeyFields(object, entry.path, entry.facts, warn_);
        if (entry.deleted)
            addDeletedFields(object, entry.deleted->offset, entry.deleted->brokenAt);
        // Without a readable date the datetime field is left out, not filled with the raw number.
        if (time)
            object.text("datetime", *time);
        object
            .text("timestamp_desc",
                  entry.deleted ? u"Deleted key last written" : u"Key last written")
            .text("message", markedPath(entry, marked));
        object.end();
        out_.endLine();
        return;
    }
    case TimelineFormat::Bodyfile: {
        const std::optional<std::int64_t> seconds = records::unixSeconds(entry.filetime);
        // Tested before anything is appended, so a key left out leaves no half-written line
        // behind.
        if (!seconds)
            return;
        line += "0|";
        appendBodyName(line, markedPath(entry, marked));
        // The last-write time goes in as the modification time, ninth of the body file's eleven
        // fields; the fields other than it and the name are zero.
        line += "|0|0|0|0|0|0|" + std::to_string(*seconds) + "|0|0";
        out_.endLine();
        return;
    }
    }
}

void TimelineWriter::finish() {
    // Has to be called after the last entry, while the sink still exists.
    out_.flush();
}

} // namespace quernix
