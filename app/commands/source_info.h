#pragma once

#include "registry/model/key.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quernix::info {

// One fact info tells: its name (the JSON field; the text shows it with spaces for '_') and
// its value.
struct Field {
    std::string name;
    std::variant<QString, std::uint64_t, std::int64_t, QStringList> value;
    bool inText = true; // false for what the text already shows another way
};

// What info tells of one thing: a source, or a part of it (a log, a file, a hive, a profile).
// `subject` names the part in the text; the source's own record has none.
struct Record {
    std::string kind;
    QString subject;
    std::vector<Field> fields;

    Record& text(std::string name, QString value);
    Record& number(std::string name, std::uint64_t value);
    Record& signedNumber(std::string name, std::int64_t value);
    Record& list(std::string name, QStringList values);
    // A FILETIME as ISO 8601 text, and in JSON also as `name`_filetime; a time no registry
    // writer stores shows as the raw number.
    Record& time(std::string name, std::uint64_t filetime);
};

// What info tells of one source: its own record first, then those of its parts.
struct SourceInfo {
    QString source;
    std::vector<Record> records;
    // Why the source cannot be opened past what its records tell, to tell on standard error too.
    std::optional<QString> failure;
};

enum class InfoFormat { Text, JsonLines };

// Writes the source's records: as text, the source's facts as "  name: value" lines after its
// name and each part under its heading; as JSON Lines, one object a record, each with
// "record" (its kind) and "source".
void writeSourceInfo(regfile::OutputSink& sink, const SourceInfo& info, InfoFormat format);

// What a walk of stored keys counts in each file that stores them.
struct StoredCounts {
    std::uint64_t keys = 0;
    std::uint64_t values = 0;
    std::optional<std::uint64_t> newest; // the newest last-write time
};

// Walks the keys below `roots` (the roots themselves included when `countRoots`; their values
// always), each stored
// key once however many links lead to it, and counts them by the file that stores them (see
// Key::storedIn; "" for keys no file is named for).
std::map<QString, StoredCounts> countStoredKeys(const std::vector<std::shared_ptr<Key>>& roots,
                                                bool countRoots, const WarningSink& warn);

} // namespace quernix::info
