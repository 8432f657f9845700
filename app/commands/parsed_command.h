#pragma once

#include "app/command_line.h"
#include "app/commands/command_support.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quernix {

// An argument that --help lists after the options: its name, what it is, and how the usage line
// writes it (as its name when empty).
struct CommandArgument {
    QString name;
    QString description;
    QString syntax = {};
};

// What a command's line holds besides what every command takes (the source options and --help):
// the command's own options, listed first, then --format among `formats` (the first the
// default), then --utf8 where reg is among them, and -o FILE where `outputFile`.
struct CommandSyntax {
    QString description; // what --help says above the options
    std::vector<QCommandLineOption> options = {};
    QStringList formats;
    QString formatDescription;
    bool outputFile = true;
    std::vector<CommandArgument> arguments;
};

// --key PATH, which keeps a command to one key and what lies below it; `help` says so in the
// command's words.
QCommandLineOption keyOption(const QString& help);

// A command's line, parsed and checked as every command's is.
class ParsedCommand {
public:
    ParsedCommand(CommandContext context, const CommandSyntax& syntax);

    // Parses a command's arguments (after its name). Prints the help and returns
    // exit_status::Success for --help; tells what is wrong and returns exit_status::CommandFailure
    // for a wrong command line (an unknown option, a wrong source option, a format that is none
    // of the command's, --utf8 beside a format other than reg); nothing when the command should
    // run.
    std::optional<int> parse(const QStringList& arguments);

    const CommandContext& context() const { return context_; }
    const QCommandLineParser& parser() const { return parser_; }
    // The --format chosen, once parsed.
    const QString& format() const { return format_; }
    // The -o FILE, or nothing for standard output.
    std::optional<QString> outputFile() const;
    // Whether --utf8 asks for a UTF-8 export.
    bool utf8() const;

    // The sources among the positional arguments, which parse found right.
    SourceArguments sources() const;
    // The request for the sources of the positional arguments, or for `sources` alone; its
    // sampleDir is left empty.
    SourceRequest request() const;
    SourceRequest request(SourceArguments sources) const;

private:
    CommandContext context_;
    QCommandLineParser parser_;
    QStringList formats_;
    QCommandLineOption formatOption_;
    QCommandLineOption utf8Option_;
    QCommandLineOption outputOption_;
    bool hasUtf8_;
    bool hasOutputFile_;
    QString format_;
};

} // namespace quernix
