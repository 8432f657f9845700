/*
 * Words an exception for the user, tells whether the platform can show a message box, and shows
 * one. The functions share no state, so the caller decides their order.
 */
#include "app/failure_report.h"

#include "registry/dispatch/dispatch.h"
#include "registry/dispatch/variant.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace quernix {

QString failureText(const std::exception& failure) {
    const QString message = QString::fromUtf8(failure.what());
    // A pointer cast gives null for another kind instead of throwing, so an unmatched failure
    // falls through to the general sentence.
    if (dynamic_cast<const DispatchError*>(&failure))
        return QStringLiteral("The registry control failed: %1").arg(message);
    if (dynamic_cast<const ConversionError*>(&failure))
        return QStringLiteral("A value could not be converted: %1").arg(message);
    return QStringLiteral("Unexpected failure: %1").arg(message);
}

bool platformShowsWindows() {
    const QString platform = QGuiApplication::platformName();
    // Two platforms are ruled out by name; a platform with another name counts as showing windows.
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void showFailureBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Quernix: failure"), text,
                    QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Quernix ends now."));
    // exec runs an event loop of its own, so handlers can still run, and fail, while the box is
    // open.
    box.exec();
}

} // namespace quernix
