// The window library's entry: the window system started and the window run on the roots.
#include "app/desktop_warnings/desktop_notice.h"
#include "app/end_with_window.h"
#include "app/exit_status.h"
#include "app/task_bar.h"
#include "app/window_entry.h"
#include "app/window_system.h"
#include "registry/control/registry_control.h"
#include "registry/model/warnings.h"
#include "window/form1.h"

#include <QIcon>
#include <memory>
#include <type_traits>

extern "C" Q_DECL_EXPORT int quernixRunWindow(int& argc, char** argv, quernix::Roots& roots,
                                              std::shared_ptr<quernix::WarningLog> warnings) {
    static_assert(std::is_same_v<decltype(&quernixRunWindow), quernix::RunWindow>);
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
