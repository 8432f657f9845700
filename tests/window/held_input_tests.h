#pragma once

#include <QObject>

namespace quernix::testing {

// Needs a real X server: commands given through the window system during a refresh.
class HeldInputTest : public QObject {
    Q_OBJECT
private slots:
    void commandsDuringRefreshRunAfterItInOrder();
};

} // namespace quernix::testing
