#include "app/command_line.h"

#include "app/exit_status.h"
#include "registry/model/native_path.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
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
        "  quernix info [--format text|jsonl] [-o FILE] SOURCE...\n"
        "Each takes --user and --no-logs as the window does. A source named like a command is "
        "given as ./export, ./find, ./diff or ./info."));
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
        return QStringLiteral("Empty value after '--user'; give a user's folder name or SID.");
    return std::nullopt;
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
    char programName[] = "quernix";
    std::vector<char*> named(argv, argv + argc);
    if (!named.empty())
        named[0] = programName;
    int namedCount = argc;
    QCoreApplication answering(namedCount, named.data());
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(answering); // ends the program for all but a wrong value
    if (const auto error = sourceOptionsError(parser))
        std::fputs(
            qPrintable(QCoreApplication::applicationName() + QStringLiteral(": ") + *error + u'\n'),
            stderr);
    std::exit(exit_status::WrongCommandLine);
}

} // namespace quernix
