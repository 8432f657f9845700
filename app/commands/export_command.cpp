/*
 * Writes the registry that the sources make up, or one key of it, as a registry export, JSON Lines
 * or CSV. runExport settles the options first, then refuses an output file that a source reads,
 * then opens the sources and looks up the key; the output comes last, so an error in those steps
 * is told before any writing begins. Whether --key was given picks between a tree writer and a
 * roots writer in both output paths.
 */
#include "app/commands/export_command.h"

#include "app/command_line.h"
#include "app/commands/export_output.h"
#include "app/commands/key_path.h"
#include "app/commands/output_format.h"
#include "app/exit_status.h"
#include "registry/model/warnings.h"
#include "registry/records/record_tree.h"
#include "registry/regfile/tree_export.h"

namespace quernix {
namespace {

// Holds the option objects themselves, so describe adds and runExport asks about the same ones.
struct ExportOptions {
    QCommandLineOption key{QStringLiteral("key"),
                           QStringLiteral("Only this key and what lies below it, e.g. "
                                          "HKEY_CURRENT_USER\\Software\\Wine (or HKCU\\...)."),
                           QStringLiteral("PATH")};
    FormatOption format{{QStringLiteral("reg"), QStringLiteral("jsonl"), QStringLiteral("csv")},
                        QStringLiteral("reg: a registry export; jsonl: JSON Lines, a record for "
                                       "each key and each value; csv: the same records as "
                                       "RFC 4180 CSV.")};
    ExportOutputOptions output;
};

void describe(QCommandLineParser& parser, const ExportOptions& options) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes what the window shows (the seven roots, or one key with everything below it) as "
        "a registry export, version 5.00, as regedit writes one.\n"
        "Exit status: 0 when the export is written, 2 on trouble.\n"
        "Examples:\n"
        "  quernix export ~/.wine > wine.reg\n"
        "  quernix export --key 'HKCU\\Software\\Wine' --utf8 ~/.wine | grep -i dll\n"
        "  quernix export --format jsonl -o system.jsonl /mnt/windows"));
    parser.addOption(options.key);
    parser.addOption(options.format.option);
    options.output.addTo(parser);
    addSourceOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A registry to open, as for the window."),
                                 QStringLiteral("[SOURCE...]"));
}

} // namespace

int runExport(const CommandContext& context, const QStringList& arguments) {
    QCommandLineParser parser;
    const ExportOptions options;
    describe(parser, options);
    if (const auto status = parseCommand(parser, context, arguments))
        return *status;
    const auto format = options.format.chosen(parser, context);
    if (!format)
        return exit_status::CommandFailure;
    // Comes after the format is known, since the answer depends on it.
    if (const auto refused = refuseUtf8OutsideReg(parser, options.output, *format, context))
        return *refused;
    // Relies on parseCommand having accepted the image choices; this overload throws on a bad one.
    const SourceRequest request = sourceRequest(parser);
    if (const auto refused = refuseOutputOverSources(parser, options.output, context, {request}))
        return *refused;
    const auto roots = openCommandSources(request, context);
    if (!roots)
        return exit_status::CommandFailure;
    // Stays empty without --key, and the writers below take that to mean all the roots. A key that
    // is not found ends the command here instead, so a mistyped path cannot export the whole
    // registry.
    std::optional<FoundKey> key;
    if (parser.isSet(options.key)) {
        key = findKey(*roots, parser.value(options.key));
        if (!key) {
            tellError(QStringLiteral("no key %1 in the sources").arg(parser.value(options.key)),
                      context.name);
            return exit_status::CommandFailure;
        }
    }
    // jsonl and csv share one path, as RecordWriter takes the format as a parameter; reg goes on
    // to the RegWriter path further down.
    if (*format != u"reg") {
        const records::RecordFormat recordFormat =
            *format == u"csv" ? records::RecordFormat::Csv : records::RecordFormat::JsonLines;
        const bool written =
            writeOutput(parser, options.output.output, context, [&](regfile::OutputSink& sink) {
                // Made inside the callback, around the sink it is handed, and finished there after
                // the last record.
                records::RecordWriter writer(sink, recordFormat, stderrWarnings());
                if (key)
                    records::writeRecordTree(writer, key->key, key->path, key->depth,
                                             stderrWarnings());
                else
                    records::writeRecordRoots(writer, *roots, stderrWarnings());
                writer.finish();
            });
        return written ? exit_status::Success : exit_status::CommandFailure;
    }
    // The registry export gets the whole of options.output, while the record formats above take
    // just its `output` member.
    const bool written =
        writeExportOutput(parser, options.output, context, [&](regfile::RegWriter& writer) {
            if (key)
                regfile::writeKeyTree(writer, key->key, key->path, key->depth, stderrWarnings());
            else
                regfile::writeRoots(writer, *roots, stderrWarnings());
        });
    return written ? exit_status::Success : exit_status::CommandFailure;
}

} // namespace quernix
