/*
 * Compares two sources and writes the difference as a registry export or as JSON Lines. runDiff
 * parses the command line, checks the output against both sources, opens OLD and then NEW, finds
 * the key if one is asked for, and only then starts the output. One comparison serves both formats
 * through the DiffOutput interface, and the summary it returns gives both the closing message and
 * the exit status.
 */
#include "app/commands/diff_command.h"

#include "app/command_line.h"
#include "app/commands/command_output.h"
#include "app/commands/key_path.h"
#include "app/exit_status.h"
#include "registry/diff/record_diff.h"
#include "registry/diff/tree_diff.h"
#include "registry/model/warnings.h"

#include <cstdio>

namespace quernix {
namespace {

// Kept in one object because syntaxOf registers the option with the parser and runDiff later asks
// the parser about the same option.
struct DiffOptions {
    QCommandLineOption key =
        keyOption(QStringLiteral("Compare only this key and what lies below it, e.g. "
                                 "HKEY_CURRENT_USER\\Software (or HKCU\\...)."));
};

CommandSyntax syntaxOf(const DiffOptions& options) {
    return {
        .description = QStringLiteral(
            "Writes the registry export, version 5.00, that turns what OLD shows into what NEW "
            "shows when imported, and counts on standard error the keys and values added, "
            "removed and changed. OLD and NEW are each one source of any kind; two hive files "
            "are compared at the place OLD shows at, whatever their names (a backup named "
            "SOFTWARE.bak is the same hive). Names that differ only in letter case are the same "
            "name, as Windows treats them.\n"
            "Exit status: 0 when the two are the same, 1 when they differ, 2 on trouble.\n"
            "Examples:\n"
            "  quernix diff ~/before-install ~/.wine > installer.reg\n"
            "  quernix diff --utf8 --key 'HKLM\\SOFTWARE' SOFTWARE.bak SOFTWARE"),
        .options = {options.key},
        .formats = {QStringLiteral("reg"), QStringLiteral("jsonl")},
        .formatDescription = QStringLiteral("reg: the registry export; jsonl: a record for each "
                                            "key or value added, removed or changed, with both "
                                            "sides."),
        .arguments = {{QStringLiteral("OLD"), QStringLiteral("The registry before.")},
                      {QStringLiteral("NEW"), QStringLiteral("The registry after.")}},
    };
}

// Each arg() fills the lowest numbered placeholder left, so the calls must stay in the order of
// the numbers in the text.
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

} // namespace

int runDiff(const CommandContext& context, const QStringList& arguments) {
    const DiffOptions options;
    ParsedCommand command(context, syntaxOf(options));
    if (const auto status = command.parse(arguments))
        return *status;
    const QCommandLineParser& parser = command.parser();
    const SourceArguments sides = command.sources();
    const QStringList& sources = sides.sources;
    // The parser's acceptance is not relied on for the count: sides.only(0) and sides.only(1)
    // below need exactly two sources.
    if (sources.size() != 2) {
        tellError(withHelpPointer(QStringLiteral("give two sources, OLD and NEW"), context.name),
                  context.name);
        return exit_status::CommandFailure;
    }
    // Each side is one source on its own, never the default one. Two hive files compare at the
    // place OLD shows at, so that a copy named otherwise (Amcache.hve.bak) is the same hive.
    const SourceRequest oldRequest = command.request(sides.only(0));
    // Not const, unlike oldRequest: its hivePlace is known only once OLD is open.
    SourceRequest newRequest = command.request(sides.only(1));
    if (const auto refused = refuseOutputOverSources(command, {oldRequest, newRequest}))
        return *refused;
    // OLD goes through openCommandSource because that result also carries the hivePlace NEW needs,
    // so OLD must be opened first.
    const auto opened = openCommandSource(oldRequest, context);
    if (!opened)
        return exit_status::CommandFailure;
    newRequest.hivePlace = opened->hivePlace;
    const auto after = openCommandSources(std::move(newRequest), context);
    if (!after)
        return exit_status::CommandFailure;
    const Roots* const before = &opened->roots;
    std::optional<FoundKey> beforeKey;
    std::optional<FoundKey> afterKey;
    if (parser.isSet(options.key)) {
        beforeKey = findKey(*before, parser.value(options.key));
        afterKey = findKey(*after, parser.value(options.key));
        // A key found on one side only is a valid comparison: it was added or removed as a whole.
        // Only a key missing from both is an error.
        if (!beforeKey && !afterKey) {
            tellError(QStringLiteral("no key %1 in either source").arg(parser.value(options.key)),
                      context.name);
            return exit_status::CommandFailure;
        }
    }

    const diff::SourceNames names{sources[0], sources[1]};
    diff::Summary summary;
    // Fills `summary` by reference while the output is being written, so the summary has its
    // counts only after writeOutput or writeExportOutput has run it.
    const auto compare = [&](diff::DiffOutput& out) {
        if (parser.isSet(options.key)) {
            // At least one side is set here, by the check above. When both have the key, NEW's
            // path and depth are used.
            const FoundKey& found = afterKey ? *afterKey : *beforeKey;
            // A null key stands for the side that lacks it; the other side is then the whole
            // difference.
            summary = diff::compareKeys(beforeKey ? beforeKey->key : nullptr,
                                        afterKey ? afterKey->key : nullptr, found.path, found.depth,
                                        names, out, stderrWarnings());
        } else {
            summary = diff::compareRoots(*before, *after, names, out, stderrWarnings());
        }
    };
    const bool written = command.format() == u"jsonl"
                             ? writeOutput(command,
                                           [&](regfile::OutputSink& sink) {
                                               diff::RecordDiffOutput out(sink, stderrWarnings());
                                               compare(out);
                                               // The record output has to be finished here, inside
                                               // the callback, while the sink is still open. The
                                               // export branch has no such call because
                                               // writeExportOutput writes the header and finishes
                                               // the writer itself.
                                               out.finish();
                                           })
                             : writeExportOutput(command, [&](regfile::RegWriter& writer) {
                                   diff::RegDiffOutput out(writer, stderrWarnings());
                                   compare(out);
                               });
    // Checked before the summary, so that a failed write neither prints counts nor returns the
    // status for same or different.
    if (!written)
        return exit_status::CommandFailure;
    // Goes to standard error so that standard output holds nothing but the diff, which may be
    // redirected to a file to import.
    std::fprintf(stderr, "quernix diff: %s\n", summaryText(summary).toLocal8Bit().constData());
    return summary.same() ? exit_status::Success : exit_status::Differ;
}

} // namespace quernix
