#include "app/commands/info_command.h"

#include "app/command_line.h"
#include "app/commands/export_info.h"
#include "app/commands/export_output.h"
#include "app/commands/hive_info.h"
#include "app/commands/image_info.h"
#include "app/commands/installation_info.h"
#include "app/commands/output_format.h"
#include "app/commands/wine_info.h"
#include "app/exit_status.h"
#include "registry/model/source_error.h"
#include "registry/sources/source_kind.h"

#include <cstdio>

namespace quernix {
namespace {

struct InfoOptions {
    FormatOption format{{QStringLiteral("text"), QStringLiteral("jsonl")},
                        QStringLiteral("text: a line for each fact; jsonl: JSON Lines, a record "
                                       "for the source and one for each of its parts (a log, "
                                       "a file, a hive, a profile).")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("Write to FILE, which appears only once complete, "
                                             "instead of standard output."),
                              QStringLiteral("FILE")};
};

void describe(QCommandLineParser& parser, const InfoOptions& options) {
    parser.setApplicationDescription(QStringLiteral(
        "Tells what each source is, from what it stores about itself, without writing out its "
        "keys: of a hive, its format version, sequence numbers (clean or dirty), checksum, "
        "last-written time, embedded file name, sizes, the transaction logs beside it and what "
        "replaying them applies, and its keys and values counted; of a Wine prefix, its files "
        "with their architecture, keys, values and newest key time; of a Windows installation, "
        "its hives and where each is placed, the current control set, the user profiles and "
        "which is HKEY_CURRENT_USER, and the product, version, build, computer name, last "
        "shutdown and time zone Windows records; of an export, its encoding, header, keys and "
        "values.\n"
        "Exit status: 0 when every source is told, 2 when one cannot be opened.\n"
        "Examples:\n"
        "  quernix info /mnt/windows/Windows/System32/config/SYSTEM\n"
        "  quernix info --format jsonl /mnt/windows ~/.wine"));
    parser.addOption(options.format.option);
    parser.addOption(options.output);
    addSourceOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("A hive, Wine prefix, Windows installation or "
                                                "export."),
                                 QStringLiteral("SOURCE..."));
}

// What the source is, told by its kind.
info::SourceInfo describeSource(const QString& source, const SourceRequest& request) {
    switch (recogniseSource(source)) {
    case SourceKind::Hive:
        return info::describeHive(source, request.logs);
    case SourceKind::WinePrefix:
        return info::describeWinePrefix(source);
    case SourceKind::WindowsInstallation:
        return info::describeWindowsInstallation(source, request.user, request.logs);
    case SourceKind::Export:
        return info::describeExport(source);
    case SourceKind::DiskImage:
        return info::describeDiskImage(source);
    }
    throw SourceError(QStringLiteral("%1: no registry source").arg(source));
}

} // namespace

int runInfo(const CommandContext& context, const QStringList& arguments) {
    QCommandLineParser parser;
    const InfoOptions options;
    describe(parser, options);
    if (const auto status = parseCommand(parser, context, arguments))
        return *status;
    const auto format = options.format.chosen(parser, context);
    if (!format)
        return exit_status::CommandFailure;
    const SourceRequest request = sourceRequest(parser);
    const QStringList& sources = request.sources;
    if (sources.isEmpty()) {
        tellFailure(context, QStringLiteral("name a source to tell of (see quernix info --help)"));
        return exit_status::CommandFailure;
    }
    if (const auto refused = refuseOutputOverSources(parser, options.output, context, {request}))
        return *refused;
    const info::InfoFormat infoFormat =
        *format == u"jsonl" ? info::InfoFormat::JsonLines : info::InfoFormat::Text;
    bool allTold = true;
    const bool written =
        writeOutput(parser, options.output, context, [&](regfile::OutputSink& sink) {
            for (const QString& source : sources) {
                try {
                    const info::SourceInfo told = describeSource(source, request);
                    info::writeSourceInfo(sink, told, infoFormat);
                    if (told.failure) {
                        std::fprintf(stderr, "quernix: %s\n",
                                     told.failure->toLocal8Bit().constData());
                        allTold = false;
                    }
                } catch (const SourceError& error) {
                    std::fprintf(stderr, "quernix: %s\n", error.what());
                    allTold = false;
                }
            }
        });
    return written && allTold ? exit_status::Success : exit_status::CommandFailure;
}

} // namespace quernix
