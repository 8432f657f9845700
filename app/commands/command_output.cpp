#include "app/commands/command_output.h"

#include "app/commands/output_file.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

#include <QFile>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace quernix {

namespace {

// The file standard output leads to, where it is one.
QString standardOutputFile() {
    struct stat status {};
    if (fstat(STDOUT_FILENO, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(STDOUT_FILENO));
}

// regedit's version 5.00 files are UTF-16 by definition: a .reg file in UTF-8 is one that
// someone may import, and it would not import as it is.
void warnOfUtf8ForImport(const QString& target) {
    if (!target.endsWith(QLatin1String(".reg"), Qt::CaseInsensitive))
        return;
    stderrWarnings()(QStringLiteral("%1: written in UTF-8 (--utf8), which regedit and Wine's "
                                    "regedit read as the ANSI code page: it does not import as "
                                    "it is; leave out --utf8 for a file to import")
                         .arg(target));
}

} // namespace

std::optional<int> refuseOutputOverSources(const ParsedCommand& command,
                                           std::vector<SourceRequest> requests) {
    if (const auto file = command.outputFile())
        return refuseOutputOverSources(*file, command.context(), std::move(requests));
    return std::nullopt;
}

bool writeExportOutput(const ParsedCommand& command,
                       const std::function<void(regfile::RegWriter&)>& write) {
    const auto file = command.outputFile();
    const bool utf8 = command.utf8() || (!file && isatty(STDOUT_FILENO));
    if (command.utf8())
        warnOfUtf8ForImport(file ? *file : standardOutputFile());
    return writeOutput(command, [&](regfile::OutputSink& sink) {
        regfile::RegWriter writer(sink, utf8 ? regfile::ExportEncoding::Utf8
                                             : regfile::ExportEncoding::Utf16);
        writer.header();
        write(writer);
        writer.finish();
    });
}

bool writeOutput(const ParsedCommand& command,
                 const std::function<void(regfile::OutputSink&)>& writeTo) {
    // A closed pipe is then a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (const auto file = command.outputFile()) {
            OutputFile output(*file);
            writeTo(output.sink());
            output.commit();
        } else {
            regfile::DescriptorSink out(STDOUT_FILENO, QStringLiteral("standard output"));
            writeTo(out);
        }
    } catch (const regfile::WriteError& error) {
        tellError(QString::fromUtf8(error.what()), command.context().name);
        return false;
    }
    return true;
}

} // namespace quernix
