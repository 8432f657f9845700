/*
 * Turns a CommandSyntax into a QCommandLineParser and checks one command line against it, so that
 * commands share their options, help and error wording. The constructor registers the options and
 * arguments; parse then decides whether the command is to run, and returns an exit status when it
 * is not. The accessors read back what parser_ and format_ hold, so they mean something only after
 * parse has returned nothing.
 */
#include "app/commands/parsed_command.h"

#include "app/exit_status.h"
#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {

QCommandLineOption keyOption(const QString& help) {
    return QCommandLineOption(QStringLiteral("key"), help, QStringLiteral("PATH"));
}

// syntax.formats must not be empty: front() reads its first entry as the default. Members are
// initialised in the order the class declares them, so formats_ has to stay declared ahead of
// formatOption_ and hasUtf8_, which are built from it.
ParsedCommand::ParsedCommand(CommandContext context, const CommandSyntax& syntax)
    : context_(std::move(context)), formats_(syntax.formats),
      formatOption_(QStringLiteral("format"),
                    syntax.formatDescription +
                        QStringLiteral(" One of: %1 (the default %2).")
                            .arg(formats_.join(QStringLiteral(", ")), formats_.front()),
                    QStringLiteral("FORMAT")),
      utf8Option_(QStringLiteral("utf8"),
                  QStringLiteral("UTF-8 without a byte-order mark and with LF line ends, instead "
                                 "of regedit's UTF-16LE with CR LF: for reading, grep and version "
                                 "control, not for import (regedit and Wine's regedit read UTF-8 "
                                 "as the ANSI code page). A terminal gets UTF-8 without it.")),
      outputOption_({QStringLiteral("o"), QStringLiteral("output")},
                    QStringLiteral("Write to FILE, which appears only once complete, instead of "
                                   "standard output."),
                    QStringLiteral("FILE")),
      hasUtf8_(formats_.contains(u"reg")), hasOutputFile_(syntax.outputFile) {
    parser_.setApplicationDescription(syntax.description);
    // --help lists options in the order they are added, which puts the command's own ahead of
    // --format.
    for (const QCommandLineOption& option : syntax.options)
        parser_.addOption(option);
    parser_.addOption(formatOption_);
    if (hasUtf8_)
        parser_.addOption(utf8Option_);
    if (hasOutputFile_)
        parser_.addOption(outputOption_);
    addSourceOptions(parser_);
    for (const CommandArgument& argument : syntax.arguments)
        parser_.addPositionalArgument(argument.name, argument.description, argument.syntax);
}

std::optional<int> ParsedCommand::parse(const QStringList& arguments) {
    // This adds to parser_, so one ParsedCommand parses one command line.
    const QCommandLineOption help = parser_.addHelpOption();
    const auto wrong = [&](const QString& error) {
        tellError(withHelpPointer(error, context_.name), context_.name);
        return exit_status::CommandFailure;
    };
    // The parser skips the first entry as the program's name; without one in front, the first real
    // argument would be lost.
    if (!parser_.parse(markImageChoices(QStringList{QStringLiteral("quernix")} + arguments)))
        return wrong(parseError(parser_));
    // --help-all too, which the parser lists beside --help: a command has no Qt options to add.
    if (parser_.isSet(help) || parser_.isSet(QStringLiteral("help-all"))) {
        // With no application object the parser has no name for the program.
        QString text = parser_.helpText();
        text.replace(QStringLiteral("<executable_name> [options]"),
                     QStringLiteral("quernix %1 [options]").arg(context_.name));
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return exit_status::Success;
    }
    // Comes after the help, so --help beside a wrong source option or format still prints the help
    // and succeeds.
    if (const auto error = sourceOptionsError(parser_))
        return wrong(*error);
    format_ = parser_.isSet(formatOption_) ? parser_.value(formatOption_) : formats_.front();
    // Both texts go into a single arg call, so a %2 typed as part of the format is shown as it is
    // and not filled in.
    if (!formats_.contains(format_))
        return wrong(QStringLiteral("--format %1: not one of %2")
                         .arg(format_, formats_.join(QStringLiteral(", "))));
    // The default format counts too: recover defaults to text, so quernix recover --utf8 HIVE is
    // refused until --format reg is given.
    if (utf8() && format_ != u"reg")
        return wrong(QStringLiteral("--utf8 is for --format reg: the other formats are always "
                                    "UTF-8"));
    return std::nullopt;
}

// hasOutputFile_ is tested first because the option is registered only where it is set. When -o is
// repeated, the last FILE counts.
std::optional<QString> ParsedCommand::outputFile() const {
    if (!hasOutputFile_ || !parser_.isSet(outputOption_))
        return std::nullopt;
    return parser_.value(outputOption_);
}

bool ParsedCommand::utf8() const {
    return hasUtf8_ && parser_.isSet(utf8Option_);
}

// Call only after parse has accepted the line: std::get throws std::bad_variant_access when the
// variant holds another alternative.
SourceArguments ParsedCommand::sources() const {
    return std::get<SourceArguments>(sourceArguments(parser_.positionalArguments()));
}

SourceRequest ParsedCommand::request() const {
    return sourceRequest(parser_);
}

SourceRequest ParsedCommand::request(SourceArguments sources) const {
    return sourceRequest(parser_, std::move(sources));
}

} // namespace quernix
