/*
 * Declares the layout tests as private slots, which Qt Test runs in turn, feeding
 * `controlsSitWhereTheyShould` from its `_data` slot.
 */
#pragma once

#include <QObject>

namespace quernix::testing {

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void controlsSitWhereTheyShould_data();
    void controlsSitWhereTheyShould();
    void everyControlInsideTheClientArea();
    void frameIsAFixedToolWindow();
    void controlSettings();
    void tabOrderAndInitialFocus();
    void hostsTheControl();
};

} // namespace quernix::testing
