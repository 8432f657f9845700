/*
 * Runs one comparison from command line to exit status: it parses the options, opens both sources,
 * makes sure a requested key exists, then writes the difference and counts it on the way. Problems
 * found before writing return TroubleStatus at once, so no output file has been started by then.
 * Errors while writing arrive as exceptions and end in the same status. The export goes to
 * standard output or a file, messages and the summary to standard error, so the two can be
 * redirected apart.
 */
#include "app/diff_command.h"

#include "app/vanished_pages.h"
#include "registry/diff/tree_diff.h"
#include "registry/model/source_error.h"
#include "registry/regfile/atomic_file.h"
#include "registry/sources/open_sources.h"

#include <QCommandLineParser>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quernix {
namespace {

constexpr int SameStatus = 0;
constexpr int DifferStatus = 1;
// Kept apart from DifferStatus so that a script can tell a failed run from a difference that was
// found.
constexpr int TroubleStatus = 2;

const QCommandLineOption Utf8Option(QStringLiteral("utf8"),
                                    QStringLiteral("Write UTF-8 without a byte-order mark and with "
                                                   "LF line ends instead of regedit's UTF-16."));
const QCommandLineOption OutputOption(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                      QStringLiteral("Write to FILE, which appears only once "
                                                     "complete, instead of standard output."),
                                      QStringLiteral("FILE"));
const QCommandLineOption KeyOption(QStringLiteral("key"),
                                   QStringLiteral("Compare only this key and what is below it, "
                                                  "such as HKEY_CURRENT_USER\\Software."),
                                   QStringLiteral("PATH"));
const QCommandLineOption UserOption(QStringLiteral("user"),
                                    QStringLiteral("For a Windows installation: the user shown as "
                                                   "HKEY_CURRENT_USER, on both sides."),
                                    QStringLiteral("NAME"));

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes the registry export (version 5.00) that turns what OLD shows into what NEW "
        "shows when imported, and counts the keys and values added, removed and changed on "
        "standard error. OLD and NEW are each one source of any kind. Names that differ only "
        "in letter case are the same name, as Windows treats them.\n"
        "Exit status: 0 when the two are the same, 1 when they differ, 2 on trouble."));
    parser.addHelpOption();
    parser.addOptions({Utf8Option, OutputOption, KeyOption, UserOption});
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("The registry before."));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("The registry after."));
}

void tell(const QString& message) {
    std::fprintf(stderr, "quernix diff: %s\n", qPrintable(message));
}

// Each arg call fills the lowest marker still left, so the calls have to stay in the order of the
// text.
QString summaryText(const diff::Summary& summary) {
    return QStringLiteral("keys %1 added, %2 removed, %3 changed; values %4 added, %5 removed, "
                          "%6 changed")
        .arg(summary.keys.added)
        .arg(summary.keys.removed)
        .arg(summary.keys.changed)
        .arg(summary.values.added)
        .arg(summary.values.removed)
        .arg(summary.values.changed);
}

// One request for each side keeps OLD and NEW in separate roots. An unset --user arrives as an
// empty name. A source that cannot be opened throws SourceError, which runDiffCommand catches.
Roots openOne(const QString& source, const QString& user) {
    return openSources(SourceRequest{{source}, user, {}}, stderrWarnings());
}

} // namespace

int runDiffCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    QStringList options = arguments;
    // Needs at least two arguments. The parser skips the first as the program's name, but would
    // take the command word for a source, and OLD and NEW would then count as three.
    options.removeAt(1); // the word diff
    // parse is used rather than process, which would end the program with status 1 for a wrong
    // option; here that would mean the two sources differ.
    if (!parser.parse(options)) {
        tell(parser.errorText());
        return TroubleStatus;
    }
    // Answered before the sources are counted, so that --help works without any.
    if (parser.isSet(QStringLiteral("help"))) {
        // The parser names no command word in its usage line.
        QString help = parser.helpText();
        // The position of the first line break is also the length of the usage line, so just that
        // line is replaced and its break stays.
        help.replace(0, help.indexOf(u'\n'),
                     QStringLiteral("Usage: quernix diff [options] OLD NEW"));
        std::fputs(qPrintable(help), stdout);
        return SameStatus;
    }
    const QStringList sources = parser.positionalArguments();
    if (sources.size() != 2) {
        tell(QStringLiteral("give two sources, OLD and NEW (see quernix diff --help)"));
        return TroubleStatus;
    }
    // Left empty, this compares everything.
    std::optional<diff::KeyPath> limit;
    if (parser.isSet(KeyOption)) {
        // Checked before the sources are opened, so a mistyped root is reported without reading
        // either of them.
        limit = diff::readKeyPath(parser.value(KeyOption));
        if (!limit) {
            tell(QStringLiteral("%1 starts with no root such as HKEY_LOCAL_MACHINE or HKLM")
                     .arg(parser.value(KeyOption)));
            return TroubleStatus;
        }
    }

    readVanishedFilePagesAsZeros();
    Roots before;
    Roots after;
    try {
        // Opened in turn: when OLD fails, NEW is not tried. The --user name applies to both sides.
        before = openOne(sources[0], parser.value(UserOption));
        after = openOne(sources[1], parser.value(UserOption));
    } catch (const SourceError& error) {
        tell(QString::fromUtf8(error.what()));
        return TroubleStatus;
    }
    // The key may be missing on one side, since that is itself a difference: a key found only in
    // NEW counts as added. Missing on both sides is trouble, because an empty result would look
    // like two equal sources. A bare root such as HKLM has no names and is not looked up.
    if (limit && !limit->names.isEmpty() && !diff::findKey(before, *limit).key &&
        !diff::findKey(after, *limit).key) {
        tell(QStringLiteral("neither %1 nor %2 has the key %3")
                 .arg(sources[0], sources[1], parser.value(KeyOption)));
        return TroubleStatus;
    }

    // A reader that goes away shows as a write error, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    const auto encoding =
        parser.isSet(Utf8Option) ? regfile::ExportEncoding::Utf8 : regfile::ExportEncoding::Utf16;
    try {
        // The writer uses one of these two sinks, so both are declared before it and outlive it.
        // Without --output, file stays null and standard output is used.
        std::unique_ptr<regfile::AtomicFile> file;
        regfile::DescriptorSink standardOutput(STDOUT_FILENO, QStringLiteral("standard output"));
        if (parser.isSet(OutputOption))
            file = std::make_unique<regfile::AtomicFile>(parser.value(OutputOption));
        regfile::RegWriter writer(file ? file->sink() : standardOutput, encoding);
        const diff::Summary summary = diff::writeDifference(
            {before, sources[0]}, {after, sources[1]}, limit, writer, stderrWarnings());
        // Reached only when the whole difference was written; an exception skips it, and FILE does
        // not appear. The summary comes after it, so counts are not shown for a file that was not
        // put in place.
        if (file)
            file->commit();
        tell(summaryText(summary));
        // Two equal sources also get this far, so their output is written and committed before 0
        // is returned.
        return summary.same() ? SameStatus : DifferStatus;
    } catch (const regfile::WriteError& error) {
        tell(QString::fromUtf8(error.what()));
        return TroubleStatus;
    }
}

} // namespace quernix
