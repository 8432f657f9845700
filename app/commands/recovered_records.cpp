/*
 * Writes the deleted keys and values of one hive as JSON Lines or CSV records.
 * writeRecoveredRecords works out the path of each record and passes it in a Found to Writer,
 * which formats the line for either format. Both formats end a record with the same facts about
 * where it lay: jsonPlace and csvPlace add them through addDeletedFields and appendDeletedColumns,
 * which other code can call as well. Keys come first, each followed by its values, then values of
 * live keys, then values without a key.
 */
#include "app/commands/recovered_records.h"

#include "registry/hive/regf_format.h"
#include "registry/records/filetime.h"
#include "registry/records/json_line.h"
#include "registry/records/line_output.h"
#include "registry/records/record_text.h"
#include "registry/records/value_fields.h"

namespace quernix {

namespace {

// Writer::key and Writer::value spell out these 17 columns by hand, empty ones included, so a
// column added or moved here has to be added or moved in both.
constexpr std::string_view CsvHeader = "record,path,source,last_written,filetime,class,name,type,"
                                       "type_code,data,bytes,deleted,offset,partial_path,"
                                       "broken_at,data_lost,key_unknown";

// Where a record lay and how much of its place is known.
struct Found {
    QString path;
    std::uint32_t offset = 0;              // a cell offset
    std::optional<std::uint32_t> brokenAt; // a cell offset
    bool keyUnknown = false;
};

// Cell offsets count from the end of the base block, file offsets from the start of the file. With
// the 4096-byte base block of a hive, cell 32 lies at file offset 4128. The sum is made in 64
// bits, so a cell offset near the 32-bit limit does not wrap.
std::uint64_t fileOffsetOf(std::uint32_t cell) {
    return std::uint64_t(cell) + hive::regf::base::Size;
}

// Holds what stays the same for one hive, its source name above all, so that key and value need
// only the record and its place.
class Writer {
public:
    Writer(regfile::OutputSink& out, records::RecordFormat format, QString source,
           const WarningSink& warn)
        : out_(out), format_(format), source_(std::move(source)), warn_(warn) {}

    void header() {
        out_.line() += CsvHeader;
        out_.endLine("\r\n");
    }
    void key(const Found& found, const hive::RecoveredKey& key);
    void value(const Found& found, const hive::RecoveredValue& value);
    void flush() { out_.flush(); }

private:
    void jsonPlace(records::JsonObject& object, const Found& found) const;
    void csvPlace(std::string& line, const Found& found, bool dataLost) const;

    records::LineOutput out_;
    records::RecordFormat format_;
    QString source_;
    WarningSink warn_;
};

// key_unknown is written only when true; a reader takes its absence for false.
void Writer::jsonPlace(records::JsonObject& object, const Found& found) const {
    addDeletedFields(object, found.offset, found.brokenAt);
    if (found.keyUnknown)
        object.boolean("key_unknown", true);
}

// Fills the last six columns. A false flag still gets its comma and leaves the column empty, so
// rows keep their width.
void Writer::csvPlace(std::string& line, const Found& found, bool dataLost) const {
    appendDeletedColumns(line, found.offset, found.brokenAt);
    line += dataLost ? ",true" : ",";
    line += found.keyUnknown ? ",true" : ",";
}

// The JSON branch returns early; what follows it is the CSV row, built from left to right in the
// order of CsvHeader.
void Writer::key(const Found& found, const hive::RecoveredKey& key) {
    std::string& line = out_.line();
    if (format_ == records::RecordFormat::JsonLines) {
        records::JsonObject object(line);
        object.text("record", u"key").text("path", found.path);
        records::addKeyFields(object, found.path,
                              {source_, key.lastWritten, key.className, std::nullopt}, warn_);
        jsonPlace(object, found);
        object.end();
        out_.endLine();
        return;
    }
    line += "key,";
    records::appendCsvField(line, found.path);
    // A time that has no date form leaves last_written empty, while the filetime column beside it
    // still shows the raw number.
    const QString time = records::filetimeText(key.lastWritten).value_or(QString());
    for (const QString& field :
         {source_, time, QString::number(key.lastWritten), key.className.value_or(QString())}) {
        line += ',';
        records::appendCsvField(line, field);
    }
    // Five empty columns, name to bytes, which only a value has.
    line += ",,,,,";
    csvPlace(line, found, false);
    out_.endLine("\r\n");
}

// A value whose data is lost keeps its name and type, as those come from the value key and not
// from the data.
void Writer::value(const Found& found, const hive::RecoveredValue& recovered) {
    const Value& value = recovered.value;
    std::string& line = out_.line();
    if (format_ == records::RecordFormat::JsonLines) {
        records::JsonObject object(line);
        object.text("record", u"value").text("path", found.path).text("source", source_);
        // addValueFields is passed over here because there is no data for it to describe; the
        // fields that remain are written one by one.
        if (recovered.dataLost)
            object.text("name", value.name)
                .text("type", records::typeName(value.type))
                .number("type_code", std::uint64_t(value.type))
                .boolean("data_lost", true);
        else
            records::addValueFields(object, value);
        jsonPlace(object, found);
        object.end();
        out_.endLine();
        return;
    }
    line += "value,";
    records::appendCsvField(line, found.path);
    line += ',';
    records::appendCsvField(line, source_);
    // Leaves last_written, filetime and class empty. The loop below puts its own comma before each
    // field, so the next one lands in name.
    line += ",,,";
    const QString data =
        recovered.dataLost ? QString() : records::dataText(records::decodeData(value));
    for (const QString& field :
         {value.name, records::typeName(value.type), QString::number(value.type), data}) {
        line += ',';
        records::appendCsvField(line, field);
    }
    // The comma is written even for lost data, so that the bytes column exists and stays empty.
    line += ',';
    if (!recovered.dataLost)
        records::appendBase64(line, value.data);
    csvPlace(line, found, recovered.dataLost);
    out_.endLine("\r\n");
}

} // namespace

void addDeletedFields(records::JsonObject& object, std::uint32_t cell,
                      std::optional<std::uint32_t> brokenAt) {
    // For a cell at 32 this gives "offset" 4128, counting the 4096-byte base block.
    object.boolean("deleted", true).number("offset", fileOffsetOf(cell));
    if (brokenAt)
        object.boolean("partial_path", true).number("broken_at", fileOffsetOf(*brokenAt));
}

void appendDeletedColumns(std::string& line, std::uint32_t cell,
                          std::optional<std::uint32_t> brokenAt) {
    // Starts with a comma, so the caller must leave the line without one at its end. Cell 32 with
    // a break at cell 512 gives ,true,4128,true,4608 and without a break ,true,4128,, with two
    // empty columns.
    line += ",true,";
    line += std::to_string(fileOffsetOf(cell));
    line += brokenAt ? ",true," + std::to_string(fileOffsetOf(*brokenAt)) : ",,";
}

void writeRecoveredRecords(regfile::OutputSink& out, records::RecordFormat format,
                           const hive::DeletedRecords& records, const HivePlace& place, bool header,
                           const WarningSink& warn) {
    Writer writer(out, format, records.displayName(), warn);
    // header is true for the first hive in either format, so the format is tested as well: JSON
    // Lines has no header.
    if (header && format == records::RecordFormat::Csv)
        writer.header();
    const QString base = placeText(place);
    // An empty list of names stands for the hive's root and gives the place alone, without a
    // backslash at its end.
    const auto full = [&](const QStringList& names) {
        return names.isEmpty() ? base : base + u'\\' + names.join(u'\\');
    };
    for (const hive::RecoveredKey& key : records.keys()) {
        const QStringList names = records.path(key);
        // On a partial path the place is left off, since it is not known how the names join up
        // with the root.
        const Found found{key.brokenAt ? names.join(u'\\') : full(names), key.offset, key.brokenAt,
                          false};
        writer.key(found, key);
        // A value takes the path and the break from its key, but the offset is that of its own
        // cell.
        for (const hive::RecoveredValue& value : key.values)
            writer.value({found.path, value.offset, key.brokenAt, false}, value);
    }
    for (const hive::LiveKeyValues& key : records.liveKeys()) {
        const QString path = full(records.livePath(key.node));
        for (const hive::RecoveredValue& value : key.values)
            writer.value({path, value.offset, std::nullopt, false}, value);
    }
    // The hive's place is the most that can be said of the path; keyUnknown marks that it is not
    // the key itself.
    for (const hive::RecoveredValue& value : records.unassociated())
        writer.value({base, value.offset, std::nullopt, true}, value);
    // Each hive has a Writer with its own LineOutput on the shared sink, so its lines are passed
    // on before the next hive begins.
    writer.flush();
}

} // namespace quernix
