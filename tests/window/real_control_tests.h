/*
 * Declares the checks run against the real control as Qt Test slots. Qt Test runs the private
 * slots in the order declared here, and fills a slot's rows from the one with the same name plus
 * _data.
 */
#pragma once

#include <QObject>

namespace quernix::testing {

class RealControlTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnLocalMachine();
    void anotherRootStartsAtTheRoot();
    void walkDownAndBackUp();
    void doubleClickWithoutSelectionStays();
    void inspectsEachType_data();
    void inspectsEachType();
    void arrowKeysInspectEachValue();
    void typeAndDataKeptAcrossMoves();
    void otherCodeKeepsCaptionAndEmptiesData();
    void dumpRowsShowAsLines();
    void longLineStaysOneLine();
    void fixturePrefixOpensAndWalks();
    void fixturePrefixValues_data();
    void fixturePrefixValues();
    void windowsRecoveryShowsAlike_data();
    void windowsRecoveryShowsAlike();
};

} // namespace quernix::testing
