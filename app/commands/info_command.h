#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix info [--format text|jsonl] SOURCE...: what each source is, told by its kind's
// describer (see sourceDescribers). Returns exit_status::Success, or CommandFailure when a source
// cannot be opened (the others are still told), the command line is wrong or the output cannot be
// written.
int runInfo(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
