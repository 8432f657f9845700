#pragma once

#include "app/commands/source_info.h"
#include "registry/hive/hive_file.h"

namespace quernix::info {

// What a hive file is, from its base block: format version, sequence numbers, checksum, time,
// embedded name, sizes and place; the transaction logs beside it and what replaying them
// applies (with `logs` Apply), as opening it applies them; and its keys and values, counted.
// Throws SourceError when the file cannot be read or is too short for a base block; a hive that
// cannot be opened past its base block is told in its record's "unusable" field.
SourceInfo describeHive(const QString& path, hive::Logs logs);

} // namespace quernix::info
