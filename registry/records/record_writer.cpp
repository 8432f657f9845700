#include "registry/records/record_writer.h"

#include "registry/records/filetime.h"
#include "registry/records/record_text.h"
#include "registry/records/value_fields.h"

namespace quernix::records {
namespace {

// The CSV branches of appendKeyRecord() and appendValueRecord() must each fill these 14 columns in
// this order; a column added here needs a field or an extra comma in both.
constexpr std::string_view CsvHeader = "record,path,source,last_written,filetime,class,owner,"
                                       "group,sddl,name,type,type_code,data,bytes";

void warnBadTime(QStringView path, std::uint64_t filetime, const WarningSink& warn) {
    warn(badTimeMessage(path, filetime));
}

// Appends ",field" for each of the texts.
void csvFields(std::string& out, std::initializer_list<QStringView> fields) {
    // The comma goes before the field, so the row must already hold at least one.
    for (const QStringView field : fields) {
        out += ',';
        appendCsvField(out, field);
    }
}

} // namespace

QString badTimeMessage(QStringView path, std::uint64_t filetime) {
    return QStringLiteral("%1: its last-write time (FILETIME %2) lies before 1601-01-02 or after "
                          "9999; given as the raw FILETIME")
        .arg(path, QString::number(filetime));
}

StoredFacts readStoredFacts(Key& key) {
    return {key.storedIn(), key.lastWritten(), key.className(), key.security()};
}

void addKeyFields(JsonObject& object, QStringView path, const StoredFacts& facts,
                  const WarningSink& warn) {
    if (!facts.source.isEmpty())
        object.text("source", facts.source);
    if (facts.lastWritten) {
        if (const auto text = filetimeText(*facts.lastWritten))
            object.text("last_written", *text);
        else
            warnBadTime(path, *facts.lastWritten, warn);
        // Written whether or not the date was, so the exact stored time is kept even where the
        // text is missing.
        object.number("filetime", *facts.lastWritten);
    }
    if (facts.className)
        object.text("class", *facts.className);
    if (facts.security) {
        object.text("owner", facts.security->owner);
        object.text("group", facts.security->group);
        object.text("sddl", facts.security->sddl);
    }
}

void addValueFields(JsonObject& object, const Value& value) {
    object.text("name", value.name);
    object.text("type", typeName(value.type));
    object.number("type_code", std::uint64_t(value.type));
    // Data that does not decode matches none of the branches, so "data" is left out. An empty
    // REG_SZ still gets "data" with an empty string: 3 bytes of REG_SZ give no field, 0 bytes give
    // an empty one.
    const DecodedData data = decodeData(value);
    if (const auto* text = std::get_if<QString>(&data))
        object.text("data", *text);
    else if (const auto* strings = std::get_if<QStringList>(&data))
        object.strings("data", *strings);
    else if (const auto* number = std::get_if<std::uint64_t>(&data))
        object.number("data", *number);
    object.base64("bytes", value.data);
}

std::string_view csvHeader() {
    return CsvHeader;
}

void appendKeyRecord(std::string& line, RecordFormat format, QStringView path,
                     const StoredFacts& facts, const WarningSink& warn) {
    if (format == RecordFormat::JsonLines) {
        JsonObject object(line);
        object.text("record", u"key").text("path", path);
        addKeyFields(object, path, facts, warn);
        object.end();
        line += '\n';
        return;
    }
    line += "key,";
    appendCsvField(line, path);
    QString time, filetime;
    if (facts.lastWritten) {
        filetime = QString::number(*facts.lastWritten);
        if (const auto text = filetimeText(*facts.lastWritten))
            time = *text;
        else
            warnBadTime(path, *facts.lastWritten, warn);
    }
    const KeySecurity security = facts.security.value_or(KeySecurity());
    // Some of these views point into temporaries, which live until the call returns; keeping the
    // list in a variable first would leave them dangling.
    csvFields(line, {facts.source, time, filetime, facts.className.value_or(QString()),
                     security.owner, security.group, security.sddl});
    // Nine fields stand before this point, from record to sddl; the five commas add the empty
    // name, type, type_code, data and bytes, 14 in all.
    line += ",,,,,\r\n";
}

void appendValueRecord(std::string& line, RecordFormat format, QStringView path, QStringView source,
                       const Value& value) {
    if (format == RecordFormat::JsonLines) {
        JsonObject object(line);
        object.text("record", u"value").text("path", path);
        if (!source.isEmpty())
            object.text("source", source);
        addValueFields(object, value);
        object.end();
        line += '\n';
        return;
    }
    line += "value,";
    appendCsvField(line, path);
    line += ',';
    appendCsvField(line, source);
    // Six commas leave last_written to sddl empty. With the three fields before them, the four
    // after and bytes, the row has 14.
    line += ",,,,,,";
    csvFields(line, {value.name, typeName(value.type), QString::number(value.type),
                     dataText(decodeData(value))});
    // Base64 uses no comma, quote or line break, so this field needs no CSV quoting.
    line += ',';
    appendBase64(line, value.data);
    line += "\r\n";
}

RecordWriter::RecordWriter(regfile::OutputSink& sink, RecordFormat format, WarningSink warn)
    : out_(sink), format_(format), warn_(std::move(warn)) {}

void RecordWriter::startCsv() {
    // Called by finish() as well, so that a CSV output without any record still has its header.
    if (started_ || format_ != RecordFormat::Csv)
        return;
    started_ = true;
    out_.line() += CsvHeader;
    out_.endLine("\r\n");
}

void RecordWriter::key(QStringView path, Key& key) {
    startCsv();
    appendKeyRecord(out_.line(), format_, path, readStoredFacts(key), warn_);
    // The record already carries its own line end, so none is added here.
    out_.endLine("");
}

void RecordWriter::value(QStringView path, QStringView source, const Value& value) {
    startCsv();
    appendValueRecord(out_.line(), format_, path, source, value);
    out_.endLine("");
}

void RecordWriter::finish() {
    startCsv();
    out_.flush();
}

} // namespace quernix::records
