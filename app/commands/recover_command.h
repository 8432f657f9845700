#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix recover [--format text|reg|jsonl|csv] [-o FILE] [--utf8] [--no-logs] HIVE...: what the
// hives still hold of deleted keys and values, found in their free cells and the unused tails of
// their cells, to standard output or atomically to FILE.
int runRecover(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
