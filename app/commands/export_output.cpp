/*
 * Settles where a command's output goes and how an export is encoded, and turns down option
 * combinations before any work is done. writeExportOutput picks the encoding, then wraps the
 * caller's callback between header and finish and passes the whole to writeOutput. writeOutput
 * opens the destination, runs what it was given, and turns a WriteError into a message and false.
 * The refuse functions return an exit status to stop with, or nothing to go on.
 */
#include "app/commands/export_output.h"

#include "app/commands/output_file.h"
#include "app/exit_status.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

#include <QFile>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix {

void ExportOutputOptions::addTo(QCommandLineParser& parser) const {
    parser.addOption(utf8);
    parser.addOption(output);
}

namespace {

// The file standard output leads to, where it is one.
QString standardOutputFile() {
    // A pipe or terminal is no regular file and gives an empty name, which never ends in .reg and
    // so draws no warning.
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // The link resolves to the file the shell redirected to, so `> out.reg` is noticed just as `-o
    // out.reg` is.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(STDOUT_FILENO));
}

// regedit's version 5.00 files are UTF-16 by definition: a .reg file in UTF-8 is one that
// someone may import, and it would not import as it is.
void warnOfUtf8ForImport(const QString& target) {
    // Only the name decides, in any letter case; the warning does not stop the write.
    if (!target.endsWith(QLatin1String(".reg"), Qt::CaseInsensitive))
        return;
    stderrWarnings()(QStringLiteral("%1: written in UTF-8 (--utf8), which regedit and Wine's "
                                    "regedit read as the ANSI code page: it does not import as "
                                    "it is; leave out --utf8 for a file to import")
                         .arg(target));
}

} // namespace

std::optional<int> refuseUtf8OutsideReg(const QCommandLineParser& parser,
                                        const ExportOutputOptions& options, QStringView format,
                                        const CommandContext& context) {
    // Only an explicit --utf8 is refused.
    if (format == u"reg" || !parser.isSet(options.utf8))
        return std::nullopt;
    tellError(QStringLiteral("--utf8 is for --format reg: the other formats are always UTF-8 (see "
                             "quernix %1 --help)")
                  .arg(context.name),
              context.name);
    return exit_status::CommandFailure;
}

std::optional<int> refuseOutputOverSources(const QCommandLineParser& parser,
                                           const ExportOutputOptions& options,
                                           const CommandContext& context,
                                           std::vector<SourceRequest> requests) {
    return refuseOutputOverSources(parser, options.output, context, std::move(requests));
}

std::optional<int> refuseOutputOverSources(const QCommandLineParser& parser,
                                           const QCommandLineOption& outputOption,
                                           const CommandContext& context,
                                           std::vector<SourceRequest> requests) {
    // Without the option the output goes to standard output, so there is no path to compare with
    // the sources.
    if (!parser.isSet(outputOption))
        return std::nullopt;
    return refuseOutputOverSources(parser.value(outputOption), context, std::move(requests));
}

bool writeExportOutput(const QCommandLineParser& parser, const ExportOutputOptions& options,
                       const CommandContext& context,
                       const std::function<void(regfile::RegWriter&)>& write) {
    const bool toFile = parser.isSet(options.output);
    // The terminal counts only when no file is named: `-o FILE` typed at a terminal still gives
    // UTF-16, and so does a pipe, unless --utf8 is set.
    const bool utf8 = parser.isSet(options.utf8) || (!toFile && isatty(STDOUT_FILENO));
    if (parser.isSet(options.utf8))
        warnOfUtf8ForImport(toFile ? parser.value(options.output) : standardOutputFile());
    // finish runs inside the callback, so the export is whole before writeOutput commits the file.
    return writeOutput(parser, options.output, context, [&](regfile::OutputSink& sink) {
        regfile::RegWriter writer(sink, utf8 ? regfile::ExportEncoding::Utf8
                                             : regfile::ExportEncoding::Utf16);
        writer.header();
        write(writer);
        writer.finish();
    });
}

bool writeOutput(const QCommandLineParser& parser, const QCommandLineOption& output,
                 const CommandContext& context,
                 const std::function<void(regfile::OutputSink&)>& writeTo) {
    // A closed pipe is then a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (parser.isSet(output)) {
            OutputFile file(parser.value(output));
            writeTo(file.sink());
            // Reached only when writeTo returned normally: an exception skips the commit, so a
            // half-written file is not put in place. Exceptions other than WriteError pass on to
            // the caller.
            file.commit();
        } else {
            regfile::DescriptorSink out(STDOUT_FILENO, QStringLiteral("standard output"));
            writeTo(out);
        }
    } catch (const regfile::WriteError& error) {
        tellError(QString::fromUtf8(error.what()), context.name);
        return false;
    }
    return true;
}

} // namespace quernix
