#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix diff [--utf8] [-o FILE] [--key PATH] OLD NEW: writes the registry export that turns
// OLD into NEW, to standard output or atomically to FILE, and a summary on standard error.
// Returns exit_status::Success when the two are the same, Differ when they differ and
// CommandFailure when a source cannot be opened, the output cannot be written or the command line
// is wrong, as diff does.
int runDiff(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
