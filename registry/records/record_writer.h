#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"
#include "registry/records/json_line.h"
#include "registry/records/line_output.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quernix::records {

// What a source stores about a key, read from it at once.
struct StoredFacts {
    QString source; // the file, empty when none stores the key
    std::optional<std::uint64_t> lastWritten;
    std::optional<QString> className;
    std::optional<KeySecurity> security;
};
StoredFacts readStoredFacts(Key& key);

// The warning that a key's time is no date: it lies before 1601-01-02 or after 9999.
QString badTimeMessage(QStringView path, std::uint64_t filetime);

// The fields of a key record after "record" and "path": "source", "last_written" and
// "filetime", "class", "owner", "group" and "sddl", each where stored. A time filetimeText
// refuses is given as "filetime" alone, with a warning naming the path.
void addKeyFields(JsonObject& object, QStringView path, const StoredFacts& facts,
                  const WarningSink& warn);
// The fields of a value record after "record", "path" and "source": "name", "type",
// "type_code", "data" where the type decodes cleanly (see decodeData), and always "bytes",
// base64.
void addValueFields(JsonObject& object, const Value& value);

enum class RecordFormat { JsonLines, Csv };

// One key or value record, its line end included, appended to `line`: for writers that gather
// records themselves (the threads of a search). A CSV file starts with csvHeader() and CR LF.
void appendKeyRecord(std::string& line, RecordFormat format, QStringView path,
                     const StoredFacts& facts, const WarningSink& warn);
void appendValueRecord(std::string& line, RecordFormat format, QStringView path, QStringView source,
                       const Value& value);
std::string_view csvHeader();

// Writes key and value records, one a line: JSON Lines objects ("record":"key" or "value"), or
// RFC 4180 CSV rows under one header line, whose columns are the JSON fields that fit a row
// (a multi-string's data as its strings joined by line feeds). Streams: memory does not grow
// with the output. Every call may throw the sink's WriteError; the output is complete only
// after finish().
class RecordWriter {
public:
    RecordWriter(regfile::OutputSink& sink, RecordFormat format, WarningSink warn);

    void key(QStringView path, Key& key);
    // A value of the key at `path`, which is stored in `source` (empty for none): a value
    // record names its file too, so that records of many machines stay apart in one table.
    void value(QStringView path, QStringView source, const Value& value);
    void finish();

private:
    void startCsv();

    LineOutput out_;
    RecordFormat format_;
    WarningSink warn_;
    bool started_ = false;
};

} // namespace quernix::records
