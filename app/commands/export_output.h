#pragma once

#include "app/commands/command_support.h"
#include "registry/regfile/reg_writer.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <functional>
#include <optional>
#include <vector>

namespace quernix {

// The options of the commands that write a registry export: its encoding and where it goes. A
// file or a pipe gets regedit's UTF-16LE unless --utf8 asks otherwise; a terminal, which cannot
// show UTF-16, gets UTF-8.
struct ExportOutputOptions {
    QCommandLineOption utf8{QStringLiteral("utf8"),
                            QStringLiteral("UTF-8 without a byte-order mark and with LF line "
                                           "ends, instead of regedit's UTF-16LE with CR LF: for "
                                           "reading, grep and version control, not for import "
                                           "(regedit and Wine's regedit read UTF-8 as the ANSI "
                                           "code page). A terminal gets UTF-8 without it.")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write to FILE, which appears only once complete, "
                                             "instead of standard output."),
                              QStringLiteral("FILE")};

    void addTo(QCommandLineParser& parser) const;
};

// refuseOutputOverSources (see command_support.h) for the -o file, when one is given.
std::optional<int> refuseOutputOverSources(const QCommandLineParser& parser,
                                           const ExportOutputOptions& options,
                                           const CommandContext& context,
                                           std::vector<SourceRequest> requests);
// The same for a command whose -o option is `output`.
std::optional<int> refuseOutputOverSources(const QCommandLineParser& parser,
                                           const QCommandLineOption& output,
                                           const CommandContext& context,
                                           std::vector<SourceRequest> requests);

// Runs `write` with the sink of the output: standard output, or with `output` set, a file that
// appears only once complete (see OutputFile). False after telling on standard error why it
// could not be written.
bool writeOutput(const QCommandLineParser& parser, const QCommandLineOption& output,
                 const CommandContext& context,
                 const std::function<void(regfile::OutputSink&)>& write);

// Runs `write` with a writer whose header is written, to standard output or atomically to the
// -o file (see OutputFile), and finishes the export. False after telling on standard error why it
// could not be written.
bool writeExportOutput(const QCommandLineParser& parser, const ExportOutputOptions& options,
                       const CommandContext& context,
                       const std::function<void(regfile::RegWriter&)>& write);

} // namespace quernix
