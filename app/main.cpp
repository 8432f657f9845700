#include "app/command_line.h"
#include "app/commands/commands.h"
#include "app/desktop_warnings/desktop_notice.h"
#include "app/end_with_window.h"
#include "app/exit_status.h"
#include "app/reporting_application.h"
#include "app/sample_location.h"
#include "app/task_bar.h"
#include "app/vanished_pages.h"
#include "app/window_system.h"
#include "registry/control/registry_control.h"
#include "registry/model/source_error.h"
#include "registry/model/warnings.h"
#include "window/form1.h"

#include <QIcon>
#include <memory>

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("quernix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUERNIX_VERSION));
    // The commands read mapped files as the window does.
    quernix::readVanishedFilePagesAsZeros();
    if (const auto status = quernix::runCommand(argc, argv))
        return *status;
    quernix::SourceRequest request = quernix::parseCommandLine(argc, argv);

    // The sources are opened before anything of the window system exists, so that a wrong source
    // is told alike with or without a display.
    request.sampleDir = quernix::findSampleDirectory(quernix::programDirectory(),
                                                     quernix::builtInSampleLocations());
    quernix::Roots roots;
    const auto warnings = std::make_shared<quernix::WarningLog>(request.sources);
    try {
        roots = quernix::openSources(request, warnings->sink());
    } catch (const quernix::SourceError& error) {
        quernix::tellError(QString::fromStdString(error.what()));
        return quernix::exit_status::SourceFailure;
    }
    if (const auto missing = quernix::missingDisplay()) {
        quernix::tellError(*missing);
        return quernix::exit_status::NoDisplay;
    }

    const auto app = quernix::startApplication(argc, argv);
    app->setApplicationDisplayName(QStringLiteral("Quernix"));
    app->setDesktopFileName(QStringLiteral("quernix"));
    app->setWindowIcon(QIcon(QStringLiteral(":/icons/quernix.png")));

    // The window loads inside the event loop, so that a failure during its Load is reported on
    // the same road as any later one.
    std::unique_ptr<quernix::Form1> window;
    QMetaObject::invokeMethod(
        app.get(),
        [&] {
            window = std::make_unique<quernix::Form1>(
                std::make_unique<quernix::RegistryControl>(std::move(roots)));
            quernix::endWithWindow(*window);
            quernix::keepOffTaskBar(*window);
            window->show();
            if (!quernix::stderrIsSeen())
                new quernix::DesktopNotice(warnings, app.get());
        },
        Qt::QueuedConnection);
    return app->exec();
}
