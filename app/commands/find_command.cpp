/*
 * Searches registry sources for a pattern and prints the matches to standard output. runFind
 * parses the command line, splits the pattern from the sources, checks that it compiles, and then
 * gives searchRegistry a function that opens the sources, along with the scope, thread count and
 * format. Errors come back as exceptions and are turned into exit statuses here. The pattern and
 * its entry in the choices list must both be gone before the request is built.
 */
#include "app/commands/find_command.h"

#include "app/command_line.h"
#include "app/commands/parsed_command.h"
#include "app/commands/registry_search.h"
#include "app/exit_status.h"
#include "registry/model/source_error.h"
#include "registry/model/usable_cpus.h"
#include "registry/model/warnings.h"

#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace quernix {
namespace {

// The threads share one opening of the sources; past four, the writer and the walk near the roots
// that every thread repeats take the time more threads would save. Sources that are all small
// files get one: starting the others would take longer than their share of the search.
unsigned searchThreads(const QStringList& sources) {
    // Only plain files are measured. Anything else, such as a directory, counts as the full 1 MiB,
    // so one of them is enough to rule out the single thread. Two files of 300 KiB add up to 600
    // KiB and get one thread.
    constexpr qint64 SmallBytes = 1024 * 1024;
    qint64 bytes = 0;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        bytes += info.isFile() ? info.size() : SmallBytes;
    }
    // An empty list also sums to 0, but that says nothing about the size of what will be opened,
    // so it is kept out of the small case.
    if (!sources.isEmpty() && bytes < SmallBytes)
        return 1;
    // With 8 usable CPUs this gives 4, with 2 it gives 2, and a count of 0 still gives 1.
    return std::clamp(usableCpus(), 1u, 4u);
}

// The same objects declare the options to the parser and later ask it for their values, so each
// name is spelled once.
struct FindOptions {
    QCommandLineOption keys{QStringLiteral("keys"), QStringLiteral("Search key names.")};
    QCommandLineOption names{QStringLiteral("names"), QStringLiteral("Search value names.")};
    QCommandLineOption data{QStringLiteral("data"),
                            QStringLiteral("Search value data: text as text, a DWORD as its "
                                           "decimal and hexadecimal forms, bytes as hex such as "
                                           "\"0A FF\".")};
    QCommandLineOption regex{
        QStringLiteral("regex"),
        QStringLiteral("PATTERN is a regular expression in RE2's syntax (Perl's without "
                       "back-references or look-arounds), matched in time "
                       "linear in the data.")};
    QCommandLineOption matchCase{QStringLiteral("match-case"),
                                 QStringLiteral("Letter case must match.")};
    QCommandLineOption key =
        keyOption(QStringLiteral("Search only this key and what lies below it, e.g. "
                                 "HKEY_CURRENT_USER\\Software\\Wine (or HKCU\\...)."));
};

// PATTERN is declared as an ordinary positional argument ahead of the sources; runFind takes it
// off the list itself.
CommandSyntax syntaxOf(const FindOptions& options) {
    return {
        .description = QStringLiteral(
            "Prints each key and value whose name or data holds PATTERN, one a line: a key's "
            "path; a value's key path, name and data, separated by tabs. In every field a "
            "backslash, TAB, CR and LF are written as \\\\, \\t, \\r and \\n (a path's "
            "separators too), so that each line is one match and its fields split at the tabs. "
            "All three kinds are searched when none is chosen; letter case is ignored unless "
            "--match-case. Exit status: 0 when something matched, 1 when nothing did, 2 for an "
            "error; a reader that closes the pipe early, as head does, ends it quietly.\n"
            "Examples:\n"
            "  quernix find mscoree ~/.wine\n"
            "  quernix find --names --regex '^Install(Dir|Path)$' /mnt/windows\n"
            "  quernix find --key 'HKCU\\Software\\Wine' --data dll ~/.wine | head"),
        .options = {options.keys, options.names, options.data, options.regex, options.matchCase,
                    options.key},
        .formats = {QStringLiteral("text"), QStringLiteral("jsonl"), QStringLiteral("csv")},
        .formatDescription = QStringLiteral("text: the tab-separated lines; jsonl: a key or value "
                                            "record for each match, as export writes them; csv: "
                                            "the same records as RFC 4180 CSV."),
        .outputFile = false,
        .arguments = {{QStringLiteral("PATTERN"), QStringLiteral("What to look for.")},
                      {QStringLiteral("SOURCE"),
                       QStringLiteral("A registry to open, as for the window."),
                       QStringLiteral("[SOURCE...]")}},
    };
}

// --names alone gives false, true, false. With none of the three set, the default SearchScope
// stands in, since a scope of three falses could match nothing.
SearchScope scopeOf(const QCommandLineParser& parser, const FindOptions& options) {
    SearchScope scope{parser.isSet(options.keys), parser.isSet(options.names),
                      parser.isSet(options.data)};
    if (!scope.keys && !scope.names && !scope.data)
        scope = SearchScope{};
    return scope;
}

} // namespace

int runFind(const CommandContext& context, const QStringList& arguments) {
    const FindOptions options;
    ParsedCommand command(context, syntaxOf(options));
    // A status here means the command ends at once, with nothing searched.
    if (const auto status = command.parse(arguments))
        return *status;
    const QCommandLineParser& parser = command.parser();
    SourceArguments sources = command.sources();
    // A reference into sources, so taking the pattern off it also shortens the list the request is
    // built from.
    QStringList& positional = sources.sources;
    if (positional.isEmpty()) {
        tellError(withHelpPointer(QStringLiteral("no PATTERN given"), context.name), context.name);
        return exit_status::CommandFailure;
    }
    // The first entry of choices belongs to the first positional, which is the pattern. An image
    // choice there was typed before the pattern and would apply to no source.
    if (sources.choices.front() != ImageChoice{}) {
        tellError(QStringLiteral("--volume and --snapshot go before a SOURCE, not before the "
                                 "PATTERN"),
                  context.name);
        return exit_status::CommandFailure;
    }
    // Keeps the two lists in step. For `find dll a b` both start with three entries; after this
    // erase and the takeFirst below, choice 0 belongs to a and choice 1 to b.
    sources.choices.erase(sources.choices.begin());
    const FindPattern pattern{positional.takeFirst(), parser.isSet(options.regex),
                              parser.isSet(options.matchCase)};
    try {
        // Built only to be thrown away: an invalid regular expression is told here, before any
        // source is opened.
        TextPattern{pattern};
    } catch (const PatternError& error) {
        tellError(QString::fromUtf8(error.what()), context.name);
        return exit_status::CommandFailure;
    }
    // sources is moved from here, and positional refers into it, so neither is to be read
    // afterwards; the pattern was taken out before.
    SourceRequest request = command.request(std::move(sources));
    request.sampleDir = context.sampleDir;
    // Holds request by reference, so request must outlive the search, as it does in this function.
    const OpenRoots open = [&](const WarningSink& warn) { return openSources(request, warn); };
    // With the signal ignored, writing to a closed pipe fails with an error that the handler below
    // can tell apart, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    regfile::DescriptorSink out(STDOUT_FILENO, QStringLiteral("standard output"));
    try {
        // No --key passes nullopt, which leaves the search unrestricted; an empty --key value is
        // still passed on as a key.
        const bool found = searchRegistry(
            open, pattern, scopeOf(parser, options), out, stderrWarnings(),
            searchThreads(request.sources),
            parser.isSet(options.key) ? std::optional(parser.value(options.key)) : std::nullopt,
            command.format() == u"jsonl" ? MatchFormat::JsonLines
            : command.format() == u"csv" ? MatchFormat::Csv
                                         : MatchFormat::Text);
        // Finding nothing is a status of its own, distinct from failure, so that scripts can test
        // for a match as they do with grep.
        return found ? exit_status::Success : exit_status::NothingFound;
    } catch (const SourceError& error) {
        tellError(QString::fromStdString(error.what()), context.name);
        return exit_status::CommandFailure;
    } catch (const regfile::WriteError& error) {
        // As grep under `| head`: the reader has what it wanted, and what failed to go to it
        // was a match.
        if (error.readerClosedPipe())
            return exit_status::Success;
        // Other write failures, such as a full disk, lose matches the reader still wanted, so they
        // are told and fail the command.
        tellError(QString::fromUtf8(error.what()), context.name);
        return exit_status::CommandFailure;
    }
}

} // namespace quernix
