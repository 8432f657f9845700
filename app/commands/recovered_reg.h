#pragma once

#include "registry/hive/deleted_records.h"
#include "registry/model/warnings.h"
#include "registry/regfile/reg_writer.h"
#include "registry/sources/hive_place.h"

namespace quernix {

// The key below a hive's root under which a recovery export puts what cannot go to its own path.
QString recoveredKeyName();

// Writes a hive's recovered keys as export sections that importing adds without overwriting
// any live key: each key under its rebuilt path below the hive's place; under
// "<place>\Recovered by Quernix" each key with a partial path (in "Partial paths\<file offset of
// the break>"), each key whose path a live key holds again with what lies below it ("Made
// again"), the deleted values of live keys ("Deleted values of live keys\<path>") and values
// whose key cannot be told ("Values without a key\<file offset>"). Values whose data is lost are
// left out, and counted through `warn`, as are keys whose names an export cannot hold.
void writeRecoveredReg(regfile::RegWriter& writer, const hive::DeletedRecords& records,
                       const HivePlace& place, const WarningSink& warn);

} // namespace quernix
