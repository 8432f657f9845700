#pragma once

#include "registry/hive/deleted_records.h"
#include "registry/model/warnings.h"
#include "registry/records/json_line.h"
#include "registry/records/record_writer.h"
#include "registry/regfile/output_sink.h"
#include "registry/sources/hive_place.h"

namespace quernix {

// The fields that mark a record found in dead space: "deleted": true, "offset", the file offset
// of its cell, and for a record on a partial path "partial_path": true and "broken_at", the file
// offset where its parent chain breaks.
void addDeletedFields(records::JsonObject& object, std::uint32_t cell,
                      std::optional<std::uint32_t> brokenAt);
// The same as the CSV columns deleted, offset, partial_path and broken_at, each after a comma.
void appendDeletedColumns(std::string& line, std::uint32_t cell,
                          std::optional<std::uint32_t> brokenAt);

// Writes a hive's recovered records as the key and value records of JSON Lines or CSV that the
// other commands write (see records::RecordWriter), each with "deleted": true and "offset", the
// file offset of its key node or value key. A key on a partial path, and its values, have as
// "path" the names below the break, "partial_path": true and "broken_at", the file offset where
// the chain breaks; a value whose key cannot be told has the hive's place as "path" and
// "key_unknown": true; a value whose data is lost has "data_lost": true and no "data" or "bytes".
// CSV has the columns record, path, source, last_written, filetime, class, name, type,
// type_code, data, bytes, deleted, offset, partial_path, broken_at, data_lost and key_unknown.
void writeRecoveredRecords(regfile::OutputSink& out, records::RecordFormat format,
                           const hive::DeletedRecords& records, const HivePlace& place, bool header,
                           const WarningSink& warn);

} // namespace quernix
