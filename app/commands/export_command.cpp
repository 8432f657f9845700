/*
 * Writes the opened sources, or one key and what lies below it, as a registry export, JSON Lines
 * or CSV. runExport settles all it can before any output starts: the command line, the output file
 * against the sources, the opening and the key. The format then picks between two writers, records
 * or registry export, each with a form for one key and a form for all roots.
 */
#include "app/commands/export_command.h"

#include "app/command_line.h"
#include "app/commands/command_output.h"
#include "app/commands/key_path.h"
#include "app/exit_status.h"
#include "registry/model/warnings.h"
#include "registry/records/record_tree.h"
#include "registry/regfile/tree_export.h"

namespace quernix {
namespace {

// The same option object goes to the parser through syntaxOf and back into isSet() and value() in
// runExport.
struct ExportOptions {
    QCommandLineOption key =
        keyOption(QStringLiteral("Only this key and what lies below it, e.g. "
                                 "HKEY_CURRENT_USER\\Software\\Wine (or HKCU\\...)."));
};

CommandSyntax syntaxOf(const ExportOptions& options) {
    return {
        .description = QStringLiteral(
            "Writes what the window shows (the seven roots, or one key with everything below it) "
            "as a registry export, version 5.00, as regedit writes one.\n"
            "Exit status: 0 when the export is written, 2 on trouble.\n"
            "Examples:\n"
            "  quernix export ~/.wine > wine.reg\n"
            "  quernix export --key 'HKCU\\Software\\Wine' --utf8 ~/.wine | grep -i dll\n"
            "  quernix export --format jsonl -o system.jsonl /mnt/windows"),
        .options = {options.key},
        .formats = {QStringLiteral("reg"), QStringLiteral("jsonl"), QStringLiteral("csv")},
        .formatDescription = QStringLiteral("reg: a registry export; jsonl: JSON Lines, a record "
                                            "for each key and each value; csv: the same records "
                                            "as RFC 4180 CSV."),
        .arguments = {{QStringLiteral("SOURCE"),
                       QStringLiteral("A registry to open, as for the window."),
                       QStringLiteral("[SOURCE...]")}},
    };
}

} // namespace

int runExport(const CommandContext& context, const QStringList& arguments) {
    const ExportOptions options;
    ParsedCommand command(context, syntaxOf(options));
    if (const auto status = command.parse(arguments))
        return *status;
    const QCommandLineParser& parser = command.parser();
    const SourceRequest request = command.request();
    // Must stay ahead of the opening: with -o naming a file that a source reads, the command ends
    // here with that file untouched.
    if (const auto refused = refuseOutputOverSources(command, {request}))
        return *refused;
    const auto roots = openCommandSources(request, context);
    if (!roots)
        return exit_status::CommandFailure;
    // Stays empty without --key, and the writers below take that as all the roots. A key that was
    // asked for but not found ends the command, so it never falls back to a full export.
    std::optional<FoundKey> key;
    if (parser.isSet(options.key)) {
        // Looked up before the output starts, so a mistyped key leaves no file and no bare header
        // behind.
        key = findKey(*roots, parser.value(options.key));
        if (!key) {
            tellError(QStringLiteral("no key %1 in the sources").arg(parser.value(options.key)),
                      context.name);
            return exit_status::CommandFailure;
        }
    }
    if (command.format() != u"reg") {
        // Of the three formats syntaxOf lists, reg is ruled out above, so what is not csv here is
        // jsonl.
        const records::RecordFormat recordFormat = command.format() == u"csv"
                                                       ? records::RecordFormat::Csv
                                                       : records::RecordFormat::JsonLines;
        const bool written = writeOutput(command, [&](regfile::OutputSink& sink) {
            records::RecordWriter writer(sink, recordFormat, stderrWarnings());
            if (key)
                records::writeRecordTree(writer, key->key, key->path, key->depth, stderrWarnings());
            else
                records::writeRecordRoots(writer, *roots, stderrWarnings());
            // Needed on this path only: writeOutput hands over a bare sink and knows nothing of
            // the record writer, while writeExportOutput finishes its own writer.
            writer.finish();
        });
        return written ? exit_status::Success : exit_status::CommandFailure;
    }
    // The encoding and the header are settled by writeExportOutput before this callback runs, so
    // it adds only keys and values.
    const bool written = writeExportOutput(command, [&](regfile::RegWriter& writer) {
        if (key)
            regfile::writeKeyTree(writer, key->key, key->path, key->depth, stderrWarnings());
        else
            regfile::writeRoots(writer, *roots, stderrWarnings());
    });
    return written ? exit_status::Success : exit_status::CommandFailure;
}

} // namespace quernix
