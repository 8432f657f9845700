/*
 * Turns warnings added to a shared log into a file and a desktop notification. The log's callback
 * queues a call onto this object's thread, where a single-shot timer gathers a burst; its timeout
 * rewrites the file with the full list and sends the notification. The D-Bus reply comes later and
 * brings the id that the next notification passes back to replace this one. Until then a timeout
 * only sets a flag, which makes the reply's handler start another round.
 */
#include "app/desktop_warnings/desktop_notice.h"

#include "registry/model/warnings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVariantMap>
#include <unistd.h>
#include <utility>

namespace quernix {
namespace {

// The XDG base directory specification's state folder: $XDG_STATE_HOME when it is an absolute
// path, else ~/.local/state.
QString stateHome() {
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

// Only a bus that is there is asked: with none named, the bus library would try to start one.
bool sessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
}

// QSaveFile puts the new list in place only on commit, so a failed rewrite leaves the previous one
// whole. On false, tell() still sends a notification, but one that names no file.
bool keep(const QString& file, const QStringList& warnings) {
    QDir().mkpath(QFileInfo(file).path());
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write((warnings.join(u'\n') + u'\n').toUtf8());
        if (out.commit())
            return true;
    }
    stderrWarnings()(
        QStringLiteral("cannot keep the warnings in %1: %2").arg(file, out.errorString()));
    return false;
}

} // namespace

DesktopNotice::DesktopNotice(std::shared_ptr<WarningLog> log, QObject* parent)
    : QObject(parent), log_(std::move(log)) {
    // Warnings met together, such as a damaged hive's, are told together.
    gather_.setSingleShot(true);
    gather_.setInterval(300);
    connect(&gather_, &QTimer::timeout, this, &DesktopNotice::tell);
    // The callback runs on the thread that gave the warning, and a QTimer may be started only from
    // its own, hence the queued call. A running timer is not restarted: warnings at 0, 100 and 250
    // ms are all told at 300 ms, and a steady stream cannot put that off.
    log_->onAdded([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!gather_.isActive())
                    gather_.start();
            },
            Qt::QueuedConnection);
    });
    // Warnings kept before the callback was set have started no timer.
    if (!log_->warnings().isEmpty())
        gather_.start();
}

// The log is shared and may outlive this object, whose pointer the callback holds.
DesktopNotice::~DesktopNotice() {
    log_->onAdded({});
}

// The name holds the current second, so a later call gives another file; tell() therefore calls
// this once and keeps the result in file_.
QString DesktopNotice::listFile() {
    return QStringLiteral("%1/quernix/warnings-%2-%3.txt")
        .arg(stateHome(), QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")))
        .arg(QCoreApplication::applicationPid());
}

void DesktopNotice::tell() {
    // One notification at a time: what comes meanwhile replaces it once the service has said
    // which it is.
    if (waiting_) {
        again_ = true;
        return;
    }
    const QStringList warnings = log_->warnings();
    if (warnings.size() == told_)
        return;
    // Counted before sending, as notify() words its summary from it; a notification that fails is
    // not repeated until another warning comes.
    told_ = warnings.size();
    if (file_.isEmpty())
        file_ = listFile();
    notify(keep(file_, warnings) ? file_ : QString());
}

void DesktopNotice::notify(const QString& file) {
    // The file is already written here, and waiting_ stays false, so later rounds still update it.
    if (!sessionBusNamed())
        return;
    QStringList sources;
    for (const auto& [source, count] : log_->countsBySource())
        sources << QStringLiteral("%1 (%2)").arg(source, QString::number(count));
    const QString summary = told_ == 1 ? QStringLiteral("Quernix: 1 warning")
                                       : QStringLiteral("Quernix: %1 warnings").arg(told_);
    QString body = QStringLiteral("From %1: what they name is left out of the window or may be "
                                  "out of date.")
                       .arg(sources.join(QStringLiteral(", ")));
    if (!file.isEmpty())
        body += QStringLiteral(" The full list: %1").arg(file);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // An id of 0 asks for a new notification, an earlier one replaces that notification; the final
    // -1 leaves the expiry to the service.
    call << QStringLiteral("Quernix") << shownId_ << QStringLiteral("quernix") << summary << body
         << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("quernix")}} << qint32(-1);
    waiting_ = true;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<std::uint32_t> reply = *finished;
                // An error reply keeps the id known so far.
                if (reply.isValid())
                    shownId_ = reply.value();
                finished->deleteLater();
                // Cleared before tell(), which would otherwise only set again_ and return.
                waiting_ = false;
                if (std::exchange(again_, false))
                    tell();
            });
}

bool stderrIsSeen() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace quernix
