#pragma once

#include "app/desktop_warnings/warning_log.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

namespace quernix {

// Tells a desktop user of the window's warnings, where standard error reaches no one: the full
// list in a file under $XDG_STATE_HOME/quernix/ (default ~/.local/state/quernix/), and a
// notification through the freedesktop notification service, where one runs, that sums them up
// and names the file. Later warnings (a file changed on disk while browsing) rewrite the file and
// replace the notification. Nothing waits for the service or the user: the window goes on.
class DesktopNotice : public QObject {
public:
    explicit DesktopNotice(std::shared_ptr<WarningLog> log, QObject* parent = nullptr);
    ~DesktopNotice() override;

    // Where the list is kept: a file of this run's own in the XDG state folder.
    static QString listFile();

private:
    void tell();
    void notify(const QString& file);

    std::shared_ptr<WarningLog> log_;
    QTimer gather_;
    QString file_;
    std::uint32_t shownId_ = 0;
    qsizetype told_ = 0;
    bool waiting_ = false;
    bool again_ = false;
};

// Whether standard error reaches someone: it is a terminal.
bool stderrIsSeen();

} // namespace quernix
