#pragma once

#include <QObject>

namespace quernix::test {

// Needs a real X server: commands given through the window system during a refresh.
class HeldInputTest : public QObject {
    Q_OBJECT
private slots:
    void commandsDuringRefreshRunAfterItInOrder();
};

} // namespace quernix::test
