/*
 * Starts the toolkit with its messages intercepted, so that a failed start ends in one line.
 * startApplication installs holdDuringStart, builds the application, puts the former handler back
 * and then replays what was held. A fatal message ends the process inside the handler instead. The
 * held messages and the former handler live in function statics, because a message handler is a
 * plain function with no object to carry them.
 */
#include "app/window_system.h"

#include "app/exit_status.h"
#include "registry/model/warnings.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quernix {
namespace {

// A message of the toolkit's start, held until the start has succeeded.
struct HeldMessage {
    QtMsgType type;
    // A copy, as the context's category pointer need not outlive the handler's call.
    QByteArray category;
    QString text;
};

std::vector<HeldMessage>& heldMessages() {
    static std::vector<HeldMessage> messages;
    return messages;
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The platform plugins' own words (e.g. "could not connect to display :5") say more than the
// general sentence of the fatal message that follows them.
QString toolkitReason(const QString& fatalText) {
    // The first message of a platform category that is not mere information wins; without one, the
    // first line of the fatal text serves.
    for (const HeldMessage& message : heldMessages())
        if (message.category.startsWith("qt.qpa") && message.type != QtInfoMsg)
            return message.text.trimmed();
    return fatalText.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void holdDuringStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldMessages().push_back({type, QByteArray(context.category), text});
        return;
    }
    const QString line =
        QStringLiteral("no display to open the window on (%1)").arg(toolkitReason(text));
    // Of the held messages, at most the one chosen as the reason is told; the others end with the
    // process.
    tellError(line);
    // Returning would let the toolkit abort.
    std::_Exit(exit_status::NoDisplay);
}

void passOnHeldMessages() {
    for (const HeldMessage& message : heldMessages()) {
        // File, line and function were not held, so the rebuilt context carries the category
        // alone.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previousHandler())
            previousHandler()(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n",
                         qPrintable(qFormatLogMessage(message.type, context, message.text)));
    }
    heldMessages().clear();
}

} // namespace

std::optional<QString> missingDisplay() {
    // A variable that is set but empty counts as unset; a single non-empty one is enough to let
    // the toolkit try.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::nullopt;
    return QStringLiteral(
        "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
}

std::unique_ptr<ReportingApplication> startApplication(int& argc, char** argv) {
    // Installed before the application is built, as its constructor loads the platform plugin.
    previousHandler() = qInstallMessageHandler(holdDuringStart);
    auto application = std::make_unique<ReportingApplication>(argc, argv);
    // Restored before the replay; a message raised during it would otherwise be added to the list
    // being read.
    qInstallMessageHandler(previousHandler());
    passOnHeldMessages();
    return application;
}

} // namespace quernix
