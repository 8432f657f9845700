#pragma once

#include "registry/sources/open_sources.h"

#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

class QCommandLineParser;

namespace quernix {

// The options that say how sources open (--user, --no-logs, --volume, --snapshot), for every
// command line that opens them.
void addSourceOptions(QCommandLineParser& parser);

// The arguments as the parser is to read them: each --volume N and --snapshot N (or --volume=N,
// --snapshot=N) before "--" becomes a mark that the parser keeps in its place among the
// positional arguments, so that it applies to the source named next; each side of a diff, or
// each of several sources, takes its own.
QStringList markImageChoices(const QStringList& arguments);

// The sources among the positional arguments, each with the image choice marked before it.
struct SourceArguments {
    QStringList sources;
    std::vector<ImageChoice> choices; // one for each source

    // The source at `index` alone, with its choice.
    SourceArguments only(qsizetype index) const;
};

// The sources of the positional arguments of a command line read after markImageChoices, or what
// is wrong with its choices: a value that is no number from 1, a choice made twice for one
// source, or one that no source follows.
std::variant<SourceArguments, QString> sourceArguments(const QStringList& positional);
// What is wrong with those options' values, which the parser itself accepts (an empty --user,
// an image choice that sourceArguments refuses); nullopt when nothing.
std::optional<QString> sourceOptionsError(const QCommandLineParser& parser);
// Why the parser refused a command line (an unknown option, a value missing or too many), in the
// program's words.
QString parseError(const QCommandLineParser& parser);
// The error with the pointer to the help of the program (an empty `command`) or of a command.
QString withHelpPointer(const QString& error, const QString& command);
// The request those options make for the sources; its sampleDir is left empty.
SourceRequest sourceRequest(const QCommandLineParser& parser, SourceArguments sources);
// The same for the parser's positional arguments, which sourceOptionsError found right.
SourceRequest sourceRequest(const QCommandLineParser& parser);

// Reads `quernix [--user NAME] [--no-logs] [[--volume N] [--snapshot N] SOURCE...]`: the request,
// or nothing when the command line asks for an answer instead (--help, --version) or is wrong. The
// request's sampleDir is left empty.
std::optional<SourceRequest> readCommandLine(const QStringList& arguments);

// The request of the program's command line. --help and --version answer on standard output and
// end the program, a wrong command line is told on standard error and ends it with status 1; none
// of these needs a display.
SourceRequest parseCommandLine(int& argc, char** argv);

} // namespace quernix
