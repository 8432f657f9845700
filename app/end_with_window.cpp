/*
 * Quits the application when the window receives a close event, through an event filter that
 * passes events on and is owned by the window, so it lives as long.
 */
#include "app/end_with_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace quernix {
namespace {

class QuitOnClose : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            QCoreApplication::quit();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void endWithWindow(QWidget& window) {
    window.installEventFilter(new QuitOnClose(&window));
}

} // namespace quernix
