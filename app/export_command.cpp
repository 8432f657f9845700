/*
 * Exports the opened sources, or one key's tree, as registry text. runExport parses the command
 * line, opens the sources, finds the key, picks the encoding and passes a sink to write, which is
 * the same for a file and for standard output. The output file is set up only after these checks,
 * so a wrong key leaves an existing FILE alone. Write errors arrive as exceptions and become the
 * failure status.
 */
#include "app/export_command.h"

#include "app/command_line.h"
#include "app/key_path.h"
#include "registry/model/warnings.h"
#include "registry/regfile/atomic_file.h"
#include "registry/regfile/tree_export.h"

#include <csignal>
#include <memory>
#include <unistd.h>

namespace quernix {
namespace {

// One object serves both describe and runExport, so the options registered with the parser are the
// very ones asked about later.
struct ExportOptions {
    QCommandLineOption key{QStringLiteral("key"),
                           QStringLiteral("Only this key and what lies below it, e.g. "
                                          "HKEY_CURRENT_USER\\Software\\Wine (or HKCU\\...)."),
                           QStringLiteral("PATH")};
    QCommandLineOption utf8{QStringLiteral("utf8"),
                            QStringLiteral("UTF-8 without a byte-order mark and with LF line "
                                           "ends, for grep and diff, instead of regedit's "
                                           "UTF-16LE with CR LF.")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write to FILE, which appears only once complete, "
                                             "instead of standard output."),
                              QStringLiteral("FILE")};
};

void describe(QCommandLineParser& parser, const ExportOptions& options) {
    parser.setApplicationDescription(QStringLiteral(
        "Writes what the window shows (the seven roots, or one key with everything below it) as "
        "a registry export, version 5.00, as regedit writes one.\n"
        "Examples:\n"
        "  quernix export ~/.wine > wine.reg\n"
        "  quernix export --key 'HKCU\\Software\\Wine' --utf8 ~/.wine | grep -i dll"));
    parser.addOption(options.key);
    parser.addOption(options.utf8);
    parser.addOption(options.output);
    addSourceOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A registry to open, as for the window."),
                                 QStringLiteral("[SOURCE...]"));
}

// The order is fixed: the header before any key, finish after the last one. Committing a file is
// left to the caller, which may do it only once this has returned.
void write(regfile::OutputSink& sink, const Roots& roots, const std::optional<FoundKey>& key,
           regfile::ExportEncoding encoding) {
    regfile::RegWriter writer(sink, encoding);
    writer.header();
    if (key)
        regfile::writeKeyTree(writer, key->key, key->path, stderrWarnings());
    else
        regfile::writeRoots(writer, roots, stderrWarnings());
    writer.finish();
}

} // namespace

int runExport(const CommandContext& context, const QStringList& arguments) {
    QCommandLineParser parser;
    const ExportOptions options;
    describe(parser, options);
    // A value ends the run with that status; an empty result means go on.
    if (const auto status = parseCommand(parser, context, arguments))
        return *status;
    const auto roots =
        openCommandSources(sourceRequest(parser, parser.positionalArguments()), context);
    if (!roots)
        return CommandFailureStatus;
    // Empty means all roots. That is why a requested key that is not found has to end the run
    // below: going on with an empty key would export everything instead.
    std::optional<FoundKey> key;
    if (parser.isSet(options.key)) {
        key = findKey(*roots, parser.value(options.key));
        if (!key) {
            tellFailure(context,
                        QStringLiteral("no key %1 in the sources").arg(parser.value(options.key)));
            return CommandFailureStatus;
        }
    }
    const auto encoding =
        parser.isSet(options.utf8) ? regfile::ExportEncoding::Utf8 : regfile::ExportEncoding::Utf16;
    // A closed pipe is then a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (parser.isSet(options.output)) {
            // When write throws, commit is skipped, so a partial export does not appear as FILE.
            regfile::AtomicFile file(parser.value(options.output));
            write(file.sink(), *roots, key, encoding);
            file.commit();
        } else {
            // Standard output has no commit step: part of the export may be out before an error,
            // and then the message and the exit status are what tell a reader that it is
            // incomplete.
            regfile::DescriptorSink out(STDOUT_FILENO, QStringLiteral("standard output"));
            write(out, *roots, key, encoding);
        }
    } catch (const regfile::WriteError& error) {
        tellFailure(context, QString::fromUtf8(error.what()));
        return CommandFailureStatus;
    }
    return 0;
}

} // namespace quernix
