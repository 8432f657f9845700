#pragma once

#include "app/commands/parsed_command.h"
#include "registry/regfile/reg_writer.h"

#include <functional>
#include <optional>
#include <vector>

namespace quernix {

// refuseOutputOverSources (see command_support.h) for the command's -o file, when one is given.
std::optional<int> refuseOutputOverSources(const ParsedCommand& command,
                                           std::vector<SourceRequest> requests);

// Runs `write` with the sink of the output: standard output, or with -o FILE, a file that
// appears only once complete (see OutputFile). False after telling on standard error why it
// could not be written.
bool writeOutput(const ParsedCommand& command,
                 const std::function<void(regfile::OutputSink&)>& write);

// Runs `write` with a writer whose header is written, to that output, and finishes the export.
// A file or a pipe gets regedit's UTF-16LE unless --utf8 asks otherwise; a terminal, which
// cannot show UTF-16, gets UTF-8. False after telling on standard error why it could not be
// written.
bool writeExportOutput(const ParsedCommand& command,
                       const std::function<void(regfile::RegWriter&)>& write);

} // namespace quernix
