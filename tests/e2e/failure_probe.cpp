// The program's application object and failure report around one button whose handler raises
// what the registry control raises on a failed call: the end-to-end check of the report clicks
// it in a real X server, reads the box and answers it.
#include "app/reporting_application.h"
#include "registry/dispatch/dispatch.h"

#include <QPushButton>

int main(int argc, char* argv[]) {
    quernix::ReportingApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("quernix-failure-probe"));
    QPushButton button(QStringLiteral("Fail"));
    button.setWindowTitle(QStringLiteral("Failure probe"));
    QObject::connect(&button, &QPushButton::clicked, [] {
        throw quernix::DispatchError("Registry.EnterKey: hive damaged at offset 0x1020");
    });
    button.setGeometry(100, 100, 200, 60);
    button.show();
    return app.exec();
}
