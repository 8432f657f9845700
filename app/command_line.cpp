/*
 * Turns the program's argument list into a SourceRequest, and checks and words the errors of the
 * source options that the commands share. --volume and --snapshot belong to the source after them,
 * a position that QCommandLineParser does not report, so markImageChoices first rewrites them as
 * marked positional arguments; the parser then runs, and sourceArguments pairs each mark with its
 * source. sourceOptionsError has to pass before the one-argument sourceRequest may be called.
 * parseCommandLine tries this path quietly first and parses again only to print an answer or an
 * error.
 */
#include "app/command_line.h"

#include "app/exit_status.h"
#include "registry/model/native_path.h"
#include "registry/model/warnings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdlib>
#include <vector>

namespace quernix {
namespace {

QCommandLineOption userOption() {
    return QCommandLineOption(
        QStringLiteral("user"),
        QStringLiteral("For a Windows installation: the user shown as HKEY_CURRENT_USER."),
        QStringLiteral("NAME"));
}

QCommandLineOption noLogsOption() {
    return QCommandLineOption(
        QStringLiteral("no-logs"),
        QStringLiteral("Show hives exactly as they are on disk, without applying their transaction "
                       "logs (HIVE.LOG1, HIVE.LOG2, HIVE.LOG) as Windows would."));
}

// Declared for the help text and for a --volume that ends the command line without a value.
// markImageChoices turns the others before "--" into positional arguments, so isSet on the parser
// does not tell whether a volume was chosen.
QCommandLineOption volumeOption() {
    return QCommandLineOption(
        QStringLiteral("volume"),
        QStringLiteral("For the disk image named next: open the Windows installation on volume N "
                       "(1 = the first partition) rather than the first one found."),
        QStringLiteral("N"));
}

QCommandLineOption snapshotOption() {
    return QCommandLineOption(
        QStringLiteral("snapshot"),
        QStringLiteral("For the disk image named next: open it as its Volume Shadow Copy N kept "
                       "it (1 = the oldest) rather than as it is now."),
        QStringLiteral("N"));
}

// How a choice stands among the positional arguments: a NUL, which no argument holds, then the
// option's name, '=' and the value as given.
const QChar ChoiceMark = QChar(0);

// Accepts whole numbers from 1 up. "0", "-1", "two", an empty value and a number too large for an
// int all give nullopt: toInt clears ok for the last three, and the lower bound catches the first
// two.
std::optional<int> choiceNumber(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number >= 1 ? std::optional<int>(number) : std::nullopt;
}

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Browses a Windows registry without changing it.\n"
        "A source is a Wine prefix folder, a hive file, a Windows installation folder, a disk "
        "image holding one (raw, split raw .001, EnCase .E01, VMDK, VHD, VHDX, qcow2) or a .reg "
        "export, recognised by its content; several combine in order. With no source: "
        "$WINEPREFIX, else ~/.wine, else the sample registry that comes with Quernix.\n"
        "--volume N and --snapshot N choose in the disk image named next: quernix diff "
        "--snapshot 1 disk.E01 disk.E01 compares its oldest shadow copy with the disk now.\n"
        "Commands, which need no display (see quernix COMMAND --help):\n"
        "  quernix export [--key PATH] [--format reg|jsonl|csv] [--utf8] [-o FILE] [SOURCE...]\n"
        "  quernix find [--keys] [--names] [--data] [--regex] [--match-case] "
        "[--format text|jsonl|csv] PATTERN [SOURCE...]\n"
        "  quernix diff [--key PATH] [--format reg|jsonl] [--utf8] [-o FILE] OLD NEW\n"
        "  quernix timeline [--since TIME] [--until TIME] [--key PATH] "
        "[--format text|csv|jsonl|bodyfile] [-o FILE] [SOURCE...]\n"
        "  quernix info [--format text|jsonl] [-o FILE] SOURCE...\n"
        "  quernix recover [--format text|reg|jsonl|csv] [--utf8] [-o FILE] HIVE...\n"
        "Each takes --user, --no-logs, --volume and --snapshot as the window does. A source named "
        "like a command is given as ./export, ./find, ./diff, ./timeline, ./info or ./recover."));
    parser.addHelpOption();
    parser.addVersionOption();
    addSourceOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A registry to open (none, one or more)."),
                                 QStringLiteral("[SOURCE...]"));
}

// A request for help or the version wins over bad source options: both callers ask this before
// sourceOptionsError, so "--help --volume 0 disk.img" still prints the help.
bool asksForAnswer(const QCommandLineParser& parser) {
    for (const char* option : {"help", "help-all", "version"})
        if (parser.isSet(QLatin1String(option)))
            return true;
    return false;
}

} // namespace

void addSourceOptions(QCommandLineParser& parser) {
    parser.addOption(userOption());
    parser.addOption(noLogsOption());
    parser.addOption(volumeOption());
    parser.addOption(snapshotOption());
}

// Works on the raw list, before the parser has seen it: "--volume 2 disk.img" and "--volume=2
// disk.img" both become a NUL with "volume=2", then "disk.img". The number is not checked here;
// sourceArguments does that.
QStringList markImageChoices(const QStringList& arguments) {
    static const QStringList choices = {QStringLiteral("volume"), QStringLiteral("snapshot")};
    QStringList marked;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // What follows "--" is copied unchanged, the "--" included, so a file that is really
        // called --volume can still be named as a source.
        if (argument == u"--") {
            marked += arguments.mid(i);
            break;
        }
        const QString name =
            argument.startsWith(u"--") ? argument.mid(2).section(u'=', 0, 0) : QString();
        if (!choices.contains(name)) {
            marked << argument;
        } else if (argument.contains(u'=')) {
            marked << ChoiceMark + argument.mid(2);
        } else if (i + 1 < arguments.size()) {
            marked << ChoiceMark + name + u'=' + arguments[++i];
        } else {
            marked << argument; // the parser says that its value is missing
        }
    }
    return marked;
}

// `index` must name an existing source. choices has an entry for each source, so one index serves
// both lists.
SourceArguments SourceArguments::only(qsizetype index) const {
    return SourceArguments{{sources[index]}, {choices[std::size_t(index)]}};
}

// Choices gather in `pending` until a source takes them. With "--volume 2 a.img b.img" the first
// source gets volume 2 and the second an empty choice, as `pending` is emptied at each hand-over.
std::variant<SourceArguments, QString> sourceArguments(const QStringList& positional) {
    SourceArguments arguments;
    ImageChoice pending;
    // The latest choice in the form --name value, kept until a source follows; if it is still set
    // after the loop, that choice has nothing to apply to.
    QString lastChoice;
    for (const QString& argument : positional) {
        if (!argument.startsWith(ChoiceMark)) {
            arguments.sources << argument;
            // Pushed for a source without choices too, so both lists keep the same length and
            // order.
            arguments.choices.push_back(std::exchange(pending, ImageChoice{}));
            lastChoice.clear();
            continue;
        }
        const QString name = argument.mid(1).section(u'=', 0, 0);
        const QString value = argument.section(u'=', 1);
        lastChoice = QStringLiteral("--%1 %2").arg(name, value);
        const auto number = choiceNumber(value);
        if (!number)
            return QStringLiteral("'--%1 %2': give a number from 1").arg(name, value);
        // markImageChoices marks two names only, so one that is not volume is snapshot. The
        // reference lets the check for a repeat and the assignment below act on the same field of
        // `pending`.
        std::optional<int>& chosen = name == u"volume" ? pending.volume : pending.snapshot;
        if (chosen)
            return QStringLiteral("--%1 is given twice for one source").arg(name);
        chosen = number;
    }
    if (!lastChoice.isEmpty())
        return QStringLiteral("'%1' names no source after it; it applies to the disk image "
                              "named next")
            .arg(lastChoice);
    return arguments;
}

// An empty --user has to be refused here: request.user is empty as well when the option is absent,
// and the two could not be told apart later.
std::optional<QString> sourceOptionsError(const QCommandLineParser& parser) {
    if (parser.isSet(userOption()) && parser.value(userOption()).isEmpty())
        return QStringLiteral("--user is empty; give a user's folder name or SID");
    const auto sources = sourceArguments(parser.positionalArguments());
    if (const auto* error = std::get_if<QString>(&sources))
        return *error;
    return std::nullopt;
}

// Meant for use after parse() has returned false. Unknown options are told first, all in one
// message: -x and --foo together give "unknown options -x, --foo".
QString parseError(const QCommandLineParser& parser) {
    // The parser names unknown options without their dashes; one letter came as -x.
    QStringList unknown;
    for (const QString& name : parser.unknownOptionNames())
        unknown << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option%1 %2")
            .arg(unknown.size() == 1 ? QString() : QStringLiteral("s"), unknown.join(u", "));
    // The rest are told only in the parser's own sentences, which name the option as typed.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    static const QRegularExpression unexpected(
        QStringLiteral("^Unexpected value after '(.+)'\\.$"));
    const QString text = parser.errorText();
    if (const auto match = missing.match(text); match.hasMatch())
        return QStringLiteral("%1 needs a value").arg(match.captured(1));
    if (const auto match = unexpected.match(text); match.hasMatch())
        return QStringLiteral("%1 takes no value").arg(match.captured(1));
    return text;
}

// Both strings go in through one arg() call, so a "%1" or "%2" inside the error, which may quote
// what the user typed, is not taken for a placeholder.
QString withHelpPointer(const QString& error, const QString& command) {
    return QStringLiteral("%1 (see %2 --help)")
        .arg(error,
             command.isEmpty() ? QStringLiteral("quernix") : QStringLiteral("quernix ") + command);
}

// std::get throws if sourceArguments returned a message, so sourceOptionsError must have passed on
// this same parser first.
SourceRequest sourceRequest(const QCommandLineParser& parser) {
    return sourceRequest(parser,
                         std::get<SourceArguments>(sourceArguments(parser.positionalArguments())));
}

SourceRequest sourceRequest(const QCommandLineParser& parser, SourceArguments sources) {
    SourceRequest request;
    request.sources = std::move(sources.sources);
    request.choices = std::move(sources.choices);
    request.user = parser.value(userOption());
    if (parser.isSet(noLogsOption()))
        request.logs = hive::Logs::Ignore;
    return request;
}

std::optional<SourceRequest> readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(markImageChoices(arguments)) || asksForAnswer(parser) ||
        sourceOptionsError(parser))
        return std::nullopt;
    return sourceRequest(parser);
}

SourceRequest parseCommandLine(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(decodePath(argv[i]));
    // The usual case returns here, before any application object exists, which leaves the caller
    // free to create its own.
    if (auto request = readCommandLine(arguments))
        return *std::move(request);
    // Only an answer or an error is wanted: a core application gives it, and ends the program,
    // with no window system. Its usage line names the program as installed, not the path it was
    // started by.
    QCommandLineParser parser;
    describeOptions(parser);
    std::optional<QString> error;
    if (!parser.parse(markImageChoices(arguments)))
        error = parseError(parser);
    else if (!asksForAnswer(parser))
        error = sourceOptionsError(parser);
    // Past this point no error means that an answer was asked for, as readCommandLine turned down
    // the same arguments for one reason or the other.
    if (error) {
        tellError(withHelpPointer(*error, {}));
        std::exit(exit_status::WrongCommandLine);
    }
    char programName[] = "quernix";
    std::vector<char*> named(argv, argv + argc);
    if (!named.empty())
        named[0] = programName;
    // QCoreApplication keeps references to the count and the array, so these must be variables
    // that outlive it.
    int namedCount = argc;
    QCoreApplication answering(namedCount, named.data());
    // answers --help or --version and ends the program
    parser.process(markImageChoices(answering.arguments()));
    std::exit(exit_status::Success);
}

} // namespace quernix
