#pragma once

#include "registry/hive/deleted_records.h"
#include "registry/regfile/output_sink.h"
#include "registry/sources/hive_place.h"

namespace quernix {

// Writes a hive's recovered records as text, one block of lines a record and a blank line
// after each: the path (full below the hive's place, or "[partial path] " and the names below
// the break), then where it lay, its last-write time and class, then its values, one a line,
// name, type and data tab-separated as find renders them. Then the deleted values of live keys
// under their key's path, and the values whose key cannot be told with their offsets.
void writeRecoveredText(regfile::OutputSink& out, const hive::DeletedRecords& records,
                        const HivePlace& place);

} // namespace quernix
