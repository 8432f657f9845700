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

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Browses a Windows registry without changing it.\n"
        "A source is a Wine prefix folder, a hive file, a Windows installation folder or a .reg "
        "export, recognised by its content; several combine in order. With no source: "
        "$WINEPREFIX, else ~/.wine, else the sample registry that comes with Quernix.\n"
        "Commands, which need no display (see quernix COMMAND --help):\n"
        "  quernix export [--key PATH] [--utf8] [-o FILE] [SOURCE...]\n"
        "  quernix find [--keys] [--names] [--data] [--regex] [--match-case] PATTERN "
        "[SOURCE...]\n"
        "  quernix diff [--key PATH] [--utf8] [-o FILE] OLD NEW\n"
        "Each takes --user and --no-logs as the window does. A source named like a command is "
        "given as ./export, ./find or ./diff."));
    parser.addHelpOption();
    parser.addVersionOption();
    addSourceOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A registry to open (none, one or more)."),
                                 QStringLiteral("[SOURCE...]"));
}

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
}

std::optional<QString> sourceOptionsError(const QCommandLineParser& parser) {
    if (parser.isSet(userOption()) && parser.value(userOption()).isEmpty())
        return QStringLiteral("--user is empty; give a user's folder name or SID");
    return std::nullopt;
}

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

QString withHelpPointer(const QString& error, const QString& command) {
    return QStringLiteral("%1 (see %2 --help)")
        .arg(error,
             command.isEmpty() ? QStringLiteral("quernix") : QStringLiteral("quernix ") + command);
}

SourceRequest sourceRequest(const QCommandLineParser& parser, QStringList sources) {
    SourceRequest request;
    request.sources = std::move(sources);
    request.user = parser.value(userOption());
    if (parser.isSet(noLogsOption()))
        request.logs = hive::Logs::Ignore;
    return request;
}

std::optional<SourceRequest> readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments) || asksForAnswer(parser) || sourceOptionsError(parser))
        return std::nullopt;
    return sourceRequest(parser, parser.positionalArguments());
}

SourceRequest parseCommandLine(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(decodePath(argv[i]));
    if (auto request = readCommandLine(arguments))
        return *std::move(request);
    // Only an answer or an error is wanted: a core application gives it, and ends the program,
    // with no window system. Its usage line names the program as installed, not the path it was
    // started by.
    QCommandLineParser parser;
    describeOptions(parser);
    std::optional<QString> error;
    if (!parser.parse(arguments))
        error = parseError(parser);
    else if (!asksForAnswer(parser))
        error = sourceOptionsError(parser);
    if (error) {
        tellError(withHelpPointer(*error, {}));
        std::exit(exit_status::WrongCommandLine);
    }
    char programName[] = "quernix";
    std::vector<char*> named(argv, argv + argc);
    if (!named.empty())
        named[0] = programName;
    int namedCount = argc;
    QCoreApplication answering(namedCount, named.data());
    parser.process(answering); // answers --help or --version and ends the program
    std::exit(exit_status::Success);
}

} // namespace quernix
