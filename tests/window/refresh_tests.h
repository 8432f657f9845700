/*
 * Declares the checks of the window's calls to a scripted control as Qt Test slots, run in the
 * order given here.
 */
#pragma once

#include <QObject>

namespace quernix::testing {

class RefreshTest : public QObject {
    Q_OBJECT
private slots:
    void loadChoosesLocalMachineAndRefreshes();
    // Supplies the rows for the slot below, which runs once per row; the two are matched by name,
    // so rename both together.
    void refreshFollowsTheEnumeration_data();
    void refreshFollowsTheEnumeration();
    void subkeysInAnyOrderShowSorted();
    void onlyTheSubstitutedEntryIsMarked();
    void handleShowsInHex_data();
    void handleShowsInHex();
    void unconvertibleHandleFails();
    void valueListEmptiedAfterSubkeyPhase();
    void listsRepaintDuringALongRefresh();
    void listsLaidOutWhenRefreshEnds();
    void refreshInspectsNothing();
    void arrowsThroughRootsChooseEachRoot();
    void doubleClickEntersSelectedEntry();
    void singleClickOnlySelects();
    void doubleClickWithoutSelectionEntersEmptyName();
    void exitKeyByMouseAndKeyboard();
    void navigationLeavesRootTypeAndData();
    void inspectionCalls_data();
    void inspectionCalls();
    void unconvertibleTypeFails();
};

} // namespace quernix::testing
