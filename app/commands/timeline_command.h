#pragma once

#include "app/commands/command_support.h"

namespace quernix {

// quernix timeline [--since TIME] [--until TIME] [--key PATH] [--format FORMAT] [--deleted]
// [-o FILE] SOURCE...: a line for each key a source stores a last-write time for, oldest first,
// each source's keys once, at the path that names where they are stored; with --deleted also
// each deleted key its hives' dead space holds, marked deleted. Returns
// exit_status::Success, or CommandFailure when a source cannot be opened, --key is in none of
// them, a time or the command line is wrong, or the output cannot be written.
int runTimeline(const CommandContext& context, const QStringList& arguments);

} // namespace quernix
