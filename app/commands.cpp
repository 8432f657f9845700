#include "app/commands.h"

#include "app/export_command.h"
#include "app/find_command.h"
#include "app/sample_location.h"

#include <QCoreApplication>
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
    else
        return std::nullopt;
    // A core application knows where the program lies, for the sample registry, and needs no
    // window system.
    QCoreApplication app(argc, argv);
    const CommandContext context{
        QString::fromLocal8Bit(argv[1]),
        findSampleDirectory(QCoreApplication::applicationDirPath(), builtInSampleLocations())};
    return run(context, QCoreApplication::arguments().mid(2));
}

} // namespace quernix
