/*
 * Opens the sources of a command and turns a failure into a message under the command's name and
 * an empty result. It also checks beforehand that the output file is not one of the files those
 * sources read. Both paths put the context's sample directory into their own copy of the request
 * first.
 */
#include "app/commands/command_support.h"

#include "app/exit_status.h"
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"

namespace quernix {

namespace {

// Shared by both open functions: the result type follows from what `open` returns, wrapped in an
// optional. Only SourceError becomes a message; other exceptions pass through to the caller.
template <class Open>
auto openTelling(SourceRequest request, const CommandContext& context, const Open& open)
    -> std::optional<decltype(open(request, stderrWarnings()))> {
    request.sampleDir = context.sampleDir;
    try {
        return open(request, stderrWarnings());
    } catch (const SourceError& error) {
        tellError(QString::fromStdString(error.what()), context.name);
        return std::nullopt;
    }
}

} // namespace

std::optional<Roots> openCommandSources(SourceRequest request, const CommandContext& context) {
    return openTelling(std::move(request), context, openSources);
}

std::optional<OpenedSource> openCommandSource(SourceRequest request,
                                              const CommandContext& context) {
    return openTelling(std::move(request), context, openSource);
}

std::optional<int> refuseOutputOverSources(const QString& output, const CommandContext& context,
                                           std::vector<SourceRequest> requests) {
    const PathStatus written = statPath(output);
    if (!written.exists())
        return std::nullopt; // no file there yet, so none that is read
    for (SourceRequest& request : requests) {
        // Filled in as openTelling does, so that the files listed are those of the request that is
        // opened later.
        request.sampleDir = context.sampleDir;
        for (const SourceFile& read : sourceFiles(request)) {
            const PathStatus status = statPath(read.file);
            // Paths are not compared, as a hard link or another spelling can name the same file;
            // device and inode together identify it.
            if (status.exists() && status.info.st_dev == written.info.st_dev &&
                status.info.st_ino == written.info.st_ino) {
                tellError(
                    QStringLiteral("-o %1 is %2, which the source %3 reads; nothing is written")
                        .arg(shownPath(output), shownPath(read.file), shownPath(read.source)),
                    context.name);
                return exit_status::CommandFailure;
            }
        }
    }
    return std::nullopt;
}

} // namespace quernix
