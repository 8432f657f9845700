#include "app/commands/export_output.h"

#include "app/commands/atomic_file.h"
#include "registry/model/warnings.h"
#include "registry/regfile/output_sink.h"

#include <csignal>
#include <unistd.h>

namespace quernix {

void ExportOutputOptions::addTo(QCommandLineParser& parser) const {
    parser.addOption(utf8);
    parser.addOption(output);
}

regfile::ExportEncoding ExportOutputOptions::encoding(const QCommandLineParser& parser) const {
    return parser.isSet(utf8) ? regfile::ExportEncoding::Utf8 : regfile::ExportEncoding::Utf16;
}

bool writeExportOutput(const QCommandLineParser& parser, const ExportOutputOptions& options,
                       const CommandContext& context,
                       const std::function<void(regfile::RegWriter&)>& write) {
    const auto writeTo = [&](regfile::OutputSink& sink) {
        regfile::RegWriter writer(sink, options.encoding(parser));
        writer.header();
        write(writer);
        writer.finish();
    };
    // A closed pipe is then a write error with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (parser.isSet(options.output)) {
            regfile::AtomicFile file(parser.value(options.output));
            writeTo(file.sink());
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
