/*
 * Prints the recovered records of one hive as blocks of text for reading. writeRecoveredText
 * writes the heading lines of each block, and Blocks::values adds the values and the empty line
 * that ends it. All of it goes through the one LineOutput in Blocks, which is flushed at the end.
 */
#include "app/commands/recovered_text.h"

#include "app/commands/find_line.h"
#include "app/commands/found_value.h"
#include "registry/hive/hive_records.h"
#include "registry/records/filetime.h"
#include "registry/records/line_output.h"
#include "registry/records/record_text.h"
#include "registry/records/value_fields.h"

#include <functional>
#include <string>

namespace quernix {

namespace {

class Blocks {
public:
    explicit Blocks(regfile::OutputSink& out) : out_(out) {}

    void line(const QString& text) {
        records::appendUtf8(out_.line(), text);
        out_.endLine();
    }
    // Each a line of two spaces and find's fields: name, type and data.
    void values(const std::vector<hive::RecoveredValue>& values) {
        // Handed to appendDataField so that large data can be passed on to the sink while its line
        // is still being built.
        const std::function<void()> spill = [this] { out_.flushIfFull(); };
        for (const hive::RecoveredValue& recovered : values) {
            std::string& fields = out_.line();
            fields += "  ";
            appendLeadingFields(
                fields, {listedName(recovered.value), records::typeName(recovered.value.type)});
            // The name and type are still shown, and the note stands where the data would be.
            if (recovered.dataLost)
                appendFindField(fields, u"(data lost)");
            else
                appendDataField(fields, recovered.value, spill);
            out_.endLine();
        }
        // Written even when there are no values, so a key without any is still set apart from the
        // next block.
        line(QString());
    }
    void flush() { out_.flush(); }

private:
    records::LineOutput out_;
};

// A number that has no date form is shown raw, so that nothing stored in the key is hidden.
QString timeText(std::uint64_t filetime) {
    return records::filetimeText(filetime).value_or(
        QStringLiteral("(no date: FILETIME %1)").arg(filetime));
}

} // namespace

// Keeps the order keys, live keys, loose values, as writeRecoveredRecords does.
void writeRecoveredText(regfile::OutputSink& out, const hive::DeletedRecords& records,
                        const HivePlace& place) {
    Blocks blocks(out);
    const QString base = placeText(place);
    const auto full = [&](const QStringList& names) {
        return names.isEmpty() ? base : base + u'\\' + names.join(u'\\');
    };
    for (const hive::RecoveredKey& key : records.keys()) {
        const QStringList path = records.path(key);
        // A partial path is shown without the hive's place, as the names between the two are not
        // known; the line below names the place and the break.
        blocks.line(key.brokenAt ? QStringLiteral("[partial path] ") + path.join(u'\\')
                                 : full(path));
        QString where = QStringLiteral("  deleted key at %1, last written %2")
                            .arg(hive::fileOffset(key.offset), timeText(key.lastWritten));
        if (key.brokenAt)
            where += QStringLiteral("; its parent chain breaks at %1 below %2")
                         .arg(hive::fileOffset(*key.brokenAt), base);
        blocks.line(where);
        // className is optional, and a key without one gets no class line.
        if (key.className)
            blocks.line(QStringLiteral("  class: ") + *key.className);
        blocks.values(key.values);
    }
    for (const hive::LiveKeyValues& key : records.liveKeys()) {
        // The key itself is live, so it gets no offset or time; only its values were deleted.
        blocks.line(full(records.livePath(key.node)));
        blocks.line(QStringLiteral("  live key; deleted values its value list still names:"));
        blocks.values(key.values);
    }
    // Each of these values gets a block of its own, because nothing tells whether two of them
    // shared a key.
    for (const hive::RecoveredValue& value : records.unassociated()) {
        blocks.line(QStringLiteral("[value without a key] below %1").arg(base));
        blocks.line(QStringLiteral("  deleted value at %1").arg(hive::fileOffset(value.offset)));
        blocks.values({value});
    }
    blocks.flush();
}

} // namespace quernix
