#pragma once

#include "registry/sources/open_sources.h"

#include <QStringList>
#include <optional>

class QCommandLineParser;

namespace quernix {

// The options that say how sources open (--user, --no-logs), for every command line that opens
// them.
void addSourceOptions(QCommandLineParser& parser);
// What is wrong with those options' values, which the parser itself accepts (an empty --user);
// nullopt when nothing.
std::optional<QString> sourceOptionsError(const QCommandLineParser& parser);
// Why the parser refused a command line (an unknown option, a value missing or too many), in the
// program's words.
QString parseError(const QCommandLineParser& parser);
// The error with the pointer to the help of the program (an empty `command`) or of a command.
QString withHelpPointer(const QString& error, const QString& command);
// The request those options make for the sources; its sampleDir is left empty.
SourceRequest sourceRequest(const QCommandLineParser& parser, QStringList sources);

// Reads `quernix [--user NAME] [--no-logs] [SOURCE...]`: the request, or nothing when the command
// line asks for an answer instead (--help, --version) or is wrong. The request's sampleDir is left
// empty.
std::optional<SourceRequest> readCommandLine(const QStringList& arguments);

// The request of the program's command line. --help and --version answer on standard output and
// end the program, a wrong command line is told on standard error and ends it with status 1; none
// of these needs a display.
SourceRequest parseCommandLine(int& argc, char** argv);

} // namespace quernix
