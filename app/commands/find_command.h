#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix find [--keys] [--names] [--data] [--regex] [--match-case] PATTERN [SOURCE...]: prints
// each match on a line of its own. Exit status 0 when something matched, 1 when nothing did,
// 2 for a wrong command line, a source that cannot be opened or output that cannot be written,
// as grep has them.
int runFind(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
