#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix info [--format text|jsonl] [-o FILE] SOURCE...: tells what each source is (a hive, a
// Wine prefix, a Windows installation, an export) from what it stores about itself, without
// writing out its keys.
int runInfo(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
