#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix export [--key PATH] [--utf8] [-o FILE] [SOURCE...]: writes what the window would show
// as a version 5.00 registry export, to standard output or atomically to FILE.
int runExport(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
