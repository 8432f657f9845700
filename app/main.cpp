#include "app/command_line.h"
#include "app/commands/commands.h"
#include "app/descriptor_room.h"
#include "app/desktop_warnings/warning_log.h"
#include "app/exit_status.h"
#include "app/sample_location.h"
#include "app/vanished_pages.h"
#include "app/window_library.h"
#include "registry/image/image_module.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"

#include <QCoreApplication>
#include <memory>

int main(int argc, char* argv[]) {
    quernix::makeRoomForDescriptors();
    QCoreApplication::setApplicationName(QStringLiteral("quernix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUERNIX_VERSION));
    // The commands read mapped files as the window does.
    quernix::readVanishedFilePagesAsZeros();
    // Looked for and loaded only when a source is a disk image, so that no other source loads
    // its libraries.
    quernix::image::setImageModuleFinder(
        [] { return quernix::imageModulePath(quernix::programDirectory()); });
    if (const auto status = quernix::runCommand(argc, argv))
        return *status;
    quernix::SourceRequest request = quernix::parseCommandLine(argc, argv);

    // The sources are opened before anything of the window system exists, so that a wrong source
    // is told alike with or without a display.
    const QString programDir = quernix::programDirectory();
    request.sampleDir = quernix::findSampleDirectory(programDir, quernix::builtInSampleLocations());
    quernix::Roots roots;
    const auto warnings = std::make_shared<quernix::WarningLog>(request.sources);
    try {
        roots = quernix::openSources(request, warnings->sink());
    } catch (const quernix::SourceError& error) {
        quernix::tellError(QString::fromStdString(error.what()));
        return quernix::exit_status::SourceFailure;
    }

    const auto window = quernix::loadWindowLibrary(quernix::windowLibraryPath(programDir));
    if (const auto* failure = std::get_if<QString>(&window)) {
        quernix::tellError(*failure);
        return quernix::exit_status::WindowFailure;
    }
    return std::get<quernix::RunWindow>(window)(argc, argv, roots, warnings);
}
