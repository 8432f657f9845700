#include "app/commands/commands.h"

#include "app/commands/diff_command.h"
#include "app/commands/export_command.h"
#include "app/commands/find_command.h"
#include "app/commands/info_command.h"
#include "app/commands/recover_command.h"
#include "app/commands/timeline_command.h"
#include "app/sample_location.h"
#include "registry/model/native_path.h"

#include <cstring>

namespace quernix {

std::optional<int> runCommand(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    using Runner = int (*)(const CommandContext&, const QStringList&);
    Runner run = nullptr;
    if (std::strcmp(argv[1], "export") == 0)
        run = runExport;
    else if (std::strcmp(argv[1], "find") == 0)
        run = runFind;
    else if (std::strcmp(argv[1], "diff") == 0)
        run = runDiff;
    else if (std::strcmp(argv[1], "timeline") == 0)
        run = runTimeline;
    else if (std::strcmp(argv[1], "info") == 0)
        run = runInfo;
    else if (std::strcmp(argv[1], "recover") == 0)
        run = runRecover;
    else
        return std::nullopt;
    // No application object: setting up its event loop and the locale took a tenth of a small
    // command's time.
    const CommandContext context{QString::fromLocal8Bit(argv[1]),
                                 findSampleDirectory(programDirectory(), builtInSampleLocations())};
    // Decoded as the window's command line is, so that a path that is no UTF-8 still opens.
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        arguments.append(decodePath(argv[i]));
    return run(context, arguments);
}

} // namespace quernix
