// The window's calls to the control, checked against a scripted stand-in that records them.
#include "refresh_tests.h"

#include "registry/names/names.h"
#include "scripted_control.h"
#include "window_test.h"

#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <memory>
#include <random>

namespace quernix::testing {
namespace {

std::unique_ptr<ScriptedControl> scripted(const std::function<void(ScriptedControl&)>& script) {
    auto control = std::make_unique<ScriptedControl>();
    if (script)
        script(*control);
    return control;
}

// A window over a stand-in that the script set up before the window loaded; the log starts
// after the load.
struct ScriptedWindow {
    explicit ScriptedWindow(const std::function<void(ScriptedControl&)>& script = {})
        : ScriptedWindow(scripted(script)) {}
    // Members are set up in the order of their declaration, so registry takes the raw pointer
    // before the move leaves control null. Declaring registry below form would read the pointer
    // too late.
    explicit ScriptedWindow(std::unique_ptr<ScriptedControl> control)
        : registry(control.get()), form(std::make_unique<Form1>(std::move(control))),
          controls(*form) {
        // Building the form already makes calls, the kind listed in
        // loadChoosesLocalMachineAndRefreshes; clearing them lets a test compare the log from its
        // own first action.
        registry->clearLog();
    }
    ScriptedControl* registry;
    std::unique_ptr<Form1> form;
    Controls controls;
};

} // namespace

void RefreshTest::loadChoosesLocalMachineAndRefreshes() {
    auto control = std::make_unique<ScriptedControl>();
    control->subkeys = {"b", "A", "c"};
    control->values = {"", "x", ""};
    // Taken before the move, as control is null afterwards and the log could not be reached.
    ScriptedControl* registry = control.get();
    Form1 form(std::move(control));

    // The root is written as a 16-bit 2 and the path as empty before the refresh starts. Each
    // "events" shows that the window let queued events run: three subkeys give two marks, because
    // the first entry is read without one, and three values give two as well. ExitKey closes the
    // subkeys before the first value is asked for.
    const QStringList expected = {"put RootKey i16:2",
                                  "put KeyPath \"\"",
                                  "get KeyPath",
                                  "get hKey",
                                  "get FirstSubKey",
                                  "get SubKeyName",
                                  "get NextSubKey",
                                  "get SubKeyName",
                                  "events",
                                  "get NextSubKey",
                                  "get SubKeyName",
                                  "events",
                                  "get NextSubKey",
                                  "call ExitKey",
                                  "get FirstValue",
                                  "get ValueName",
                                  "get NextValue",
                                  "get ValueName",
                                  "events",
                                  "get NextValue",
                                  "get ValueName",
                                  "events",
                                  "get NextValue"};
    QCOMPARE(registry->log(), expected);
    Controls controls(form);
    QCOMPARE(controls.comRoot->currentIndex(), 2);
    QCOMPARE(controls.comRoot->currentText(), QStringLiteral("HKEY_LOCAL_MACHINE"));
    QCOMPARE(controls.txthKey->text(), QStringLiteral("80000002"));
    // Nothing has shown the form, so the load must have happened at construction.
    QVERIFY(form.isHidden());
}

void RefreshTest::refreshFollowsTheEnumeration_data() {
    QTest::addColumn<QStringList>("subkeys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("subkeyEntries");
    QTest::addColumn<QStringList>("valueEntries");

    // Both reads open a refresh whatever the key holds, so each row spells out only what comes
    // after them.
    const QStringList head = {"get KeyPath", "get hKey"};
    // FirstSubKey answers false, and the refresh goes straight to the values: ExitKey follows only
    // in the rows that have a subkey.
    QTest::newRow("empty key, no closing ExitKey")
        << QStringList{} << QStringList{} << head + QStringList{"get FirstSubKey", "get FirstValue"}
        << QStringList{} << QStringList{};
    // NextSubKey answers false right after the first entry, so no "events" is logged, yet ExitKey
    // is still called.
    QTest::newRow("one subkey, one pass-free entry")
        << QStringList{"only"} << QStringList{}
        << head + QStringList{"get FirstSubKey", "get SubKeyName", "get NextSubKey", "call ExitKey",
                              "get FirstValue"}
        << QStringList{"only"} << QStringList{};
    QTest::newRow("named first value read twice")
        << QStringList{} << QStringList{"x", "y"}
        << head + QStringList{"get FirstSubKey", "get FirstValue", "get ValueName", "get ValueName",
                              "get NextValue",   "get ValueName",  "events",        "get NextValue"}
        << QStringList{} << QStringList{"x", "y"};
    // The empty first name is read once and shown as {default}; the third name, empty as well,
    // stays empty because of its position.
    QTest::newRow("unnamed first value, later empty name kept")
        << QStringList{} << QStringList{"", "x", ""}
        << head + QStringList{"get FirstSubKey", "get FirstValue", "get ValueName", "get NextValue",
                              "get ValueName",   "events",         "get NextValue", "get ValueName",
                              "events",          "get NextValue"}
        << QStringList{} << QStringList{"{default}", "x", ""};
    // The calls follow the order of arrival and only the entries are sorted: six subkeys give five
    // "events", while "b" goes before "B2" and "A" before "a".
    QTest::newRow("subkeys sorted without regard to case")
        << QStringList{"Zeta", "alpha", "b", "A", "B2", "a"} << QStringList{}
        << head +
               QStringList{"get FirstSubKey", "get SubKeyName", "get NextSubKey", "get SubKeyName",
                           "events",          "get NextSubKey", "get SubKeyName", "events",
                           "get NextSubKey",  "get SubKeyName", "events",         "get NextSubKey",
                           "get SubKeyName",  "events",         "get NextSubKey", "get SubKeyName",
                           "events",          "get NextSubKey", "call ExitKey",   "get FirstValue"}
        << QStringList{"A", "a", "alpha", "b", "B2", "Zeta"} << QStringList{};
}

void RefreshTest::refreshFollowsTheEnumeration() {
    QFETCH(QStringList, subkeys);
    QFETCH(QStringList, values);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, subkeyEntries);
    QFETCH(QStringList, valueEntries);
    ScriptedWindow window;
    // Set after the load, so the window first meets these names in the UpdateAll below.
    window.registry->subkeys = subkeys;
    window.registry->values = values;

    window.form->UpdateAll();

    QCOMPARE(window.registry->log(), calls);
    QCOMPARE(entries(*window.controls.lstSubKey), subkeyEntries);
    QCOMPARE(entries(*window.controls.lstValue), valueEntries);
}

void RefreshTest::subkeysInAnyOrderShowSorted() {
    QStringList names;
    // With 97 numbers and alternating case, i = 0 gives nname0, i = 97 gives Nname0 and i = 194
    // gives nname0 again. The names thus hold exact duplicates as well as names that differ only
    // in case.
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("%1name%2").arg(QChar(i % 2 ? u'N' : u'n')).arg(i % 97);
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), NameLess());
    QStringList shuffled = names;
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    QStringList reversed = sorted;
    std::reverse(reversed.begin(), reversed.end());
    ScriptedWindow window;

    // All three orders must give the same list, so names that differ only in case need an order
    // that does not depend on arrival. One window serves all three, so a refresh must also drop
    // the earlier 300 entries.
    for (const QStringList& order : {sorted, shuffled, reversed}) {
        window.registry->subkeys = order;
        window.form->UpdateAll();
        QCOMPARE(entries(*window.controls.lstSubKey), sorted);
    }
}

// The first two entries read alike, though one stands for an empty name and the other is a value
// really called {default}. The user-role flag tells them apart, and inspectionCalls_data shows
// which name each one sends.
void RefreshTest::onlyTheSubstitutedEntryIsMarked() {
    ScriptedWindow window([](ScriptedControl& c) { c.values = {"", "{default}", ""}; });
    const QListWidget& list = *window.controls.lstValue;
    QCOMPARE(entries(list), (QStringList{"{default}", "{default}", ""}));
    QVERIFY(list.item(0)->data(Qt::UserRole).toBool());
    QVERIFY(!list.item(1)->data(Qt::UserRole).toBool());
    QVERIFY(!list.item(2)->data(Qt::UserRole).toBool());
}

void RefreshTest::handleShowsInHex_data() {
    QTest::addColumn<Variant>("handle");
    QTest::addColumn<QString>("shown");
    // Negative as a signed 32-bit number; the field shows its bits as unsigned hex.
    QTest::newRow("predefined") << Variant(std::int32_t(0x80000002)) << "80000002";
    QTest::newRow("no leading zeros") << Variant(std::int32_t(0x12C)) << "12C";
    QTest::newRow("zero") << Variant(std::int32_t(0)) << "0";
    QTest::newRow("16-bit") << Variant(std::int16_t(255)) << "FF";
    QTest::newRow("negative") << Variant(std::int32_t(-1)) << "FFFFFFFF";
    // The text is read as decimal and shown in hex: 300 = 1*256 + 2*16 + 12, which gives 12C.
    QTest::newRow("text that is a number") << Variant(QStringLiteral("300")) << "12C";
}

void RefreshTest::handleShowsInHex() {
    QFETCH(Variant, handle);
    QFETCH(QString, shown);
    // The handle is in place before the window loads, so the load alone must fill the field.
    ScriptedWindow window([&](ScriptedControl& c) { c.handle = handle; });
    QCOMPARE(window.controls.txthKey->text(), shown);
}

void RefreshTest::unconvertibleHandleFails() {
    ScriptedWindow window;
    // Set after the load: given in the script, it would make the constructor throw, outside the
    // macro that expects the exception.
    window.registry->handle = QStringLiteral("no number");
    QVERIFY_THROWS_EXCEPTION(ConversionError, window.form->UpdateAll());
}

void RefreshTest::valueListEmptiedAfterSubkeyPhase() {
    ScriptedWindow window([](ScriptedControl& c) { c.values = {"old1", "old2"}; });
    window.registry->subkeys = {"s1", "s2"};
    window.registry->values = {"new"};
    QStringList seenDuringSubkeys;
    int countAtFirstValue = -1;
    window.registry->onCall = [&](const Call& call) {
        if (call.id == DispId::SubKeyName || call.id == DispId::ExitKey)
            seenDuringSubkeys << entries(*window.controls.lstValue).join(u',');
        if (call.id == DispId::FirstValue)
            countAtFirstValue = window.controls.lstValue->count();
    };

    window.form->UpdateAll();

    // Three looks, at two SubKeyName calls and one ExitKey, still find the old values; the list is
    // emptied between ExitKey and FirstValue.
    QCOMPARE(seenDuringSubkeys, QStringList(3, QStringLiteral("old1,old2")));
    QCOMPARE(countAtFirstValue, 0);
    QCOMPARE(entries(*window.controls.lstValue), QStringList{"new"});
}

namespace {

// Counts the entries painted: a list repainted before it is laid out paints none.
class EntryPaintCounter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int paints = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // paint is const in the base class, so the count goes through a cast; this is allowed
        // because the counter object the test makes is not const.
        ++const_cast<EntryPaintCounter*>(this)->paints;
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

void RefreshTest::listsRepaintDuringALongRefresh() {
    ScriptedWindow window;
    // A hidden list gets no paint events, so the window must be shown before counting.
    showAndActivate(*window.form);
    for (int i = 0; i < 100; ++i)
        window.registry->subkeys << QStringLiteral("key%1").arg(i);
    // The list does not take ownership of its delegate, so the counter can be a local of the test.
    EntryPaintCounter counter;
    window.controls.lstSubKey->setItemDelegate(&counter);
    // Several frames' time: the list must show its entries as they come.
    int paintsWhileListed = 0;
    window.registry->onCall = [&](const Call& call) {
        // A hundred pauses of 2 ms stretch the listing to about 200 ms, enough for repaints to
        // fall due.
        if (call.id == DispId::NextSubKey)
            QThread::msleep(2);
        // Read when the subkeys have all been listed, so that paints after the listing do not
        // count.
        if (call.id == DispId::ExitKey)
            paintsWhileListed = counter.paints;
    };

    window.form->UpdateAll();

    QVERIFY(paintsWhileListed > 0);
}

void RefreshTest::listsLaidOutWhenRefreshEnds() {
    ScriptedWindow window;
    showAndActivate(*window.form);
    for (int i = 0; i < 500; ++i) {
        window.registry->subkeys << QStringLiteral("key%1").arg(i, 3, 10, QChar(u'0'));
        window.registry->values << QStringLiteral("value%1").arg(i);
    }

    window.form->UpdateAll();

    // Before any further event: input held during the refresh comes next and must find the
    // entries where they are painted.
    for (QListWidget* list : {window.controls.lstSubKey, window.controls.lstValue}) {
        QCOMPARE(list->count(), 500);
        // A point just inside the top left corner hits the first entry only once the entries have
        // their places.
        QCOMPARE(list->itemAt(QPoint(4, 4)), list->item(0));
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
    }
}

void RefreshTest::refreshInspectsNothing() {
    ScriptedWindow window([](ScriptedControl& c) { c.values = {"x", "y"}; });
    window.registry->valueType = std::int32_t(2);
    window.registry->valueData = std::int32_t(255);
    // The click fills type and data, so there is something a refresh could change.
    clickEntry(*window.controls.lstValue, 1);
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("DWord"));
    window.registry->clearLog();

    window.form->UpdateAll();
    showAndActivate(*window.form);
    // The first refresh ran with the window hidden; the second runs with the value list focused,
    // since focus can affect a list's current entry.
    window.controls.lstValue->setFocus();
    window.form->UpdateAll();

    // "get ValueName" is allowed, as the refresh reads names to list them; writing the name or
    // reading the type would be an inspection.
    for (const QString& call : window.registry->calls())
        QVERIFY2(!call.startsWith("put ValueName") && !call.contains("ValueType"),
                 qPrintable(call));
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("DWord"));
    QCOMPARE(window.controls.data(), QStringLiteral("FF"));
}

void RefreshTest::arrowsThroughRootsChooseEachRoot() {
    ScriptedWindow window;
    showAndActivate(*window.form);
    // The keys act on the root box, which the load left at index 2, so the steps go to 3, 4 and
    // back to 3.
    QCOMPARE(QApplication::focusWidget(), window.controls.comRoot);

    QTest::keyClick(window.controls.comRoot, Qt::Key_Down);
    QTest::keyClick(window.controls.comRoot, Qt::Key_Down);
    QTest::keyClick(window.controls.comRoot, Qt::Key_Up);

    QStringList rootWrites;
    for (const QString& call : window.registry->calls())
        if (call.startsWith("put "))
            rootWrites << call;
    QCOMPARE(rootWrites,
             (QStringList{"put RootKey i16:3", "put KeyPath \"\"", "put RootKey i16:4",
                          "put KeyPath \"\"", "put RootKey i16:3", "put KeyPath \"\""}));
    // The first step's two writes take places 0 and 1, so its refresh must start at place 2.
    QCOMPARE(window.registry->calls().mid(2, 2), (QStringList{"get KeyPath", "get hKey"}));
}

void RefreshTest::doubleClickEntersSelectedEntry() {
    ScriptedWindow window([](ScriptedControl& c) { c.subkeys = {"b", "A"}; });
    doubleClickEntry(*window.controls.lstSubKey, 1);
    const QStringList log = window.registry->calls();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(), QStringLiteral("call EnterKey \"b\""));
    QCOMPARE(log.mid(1, 2), (QStringList{"get KeyPath", "get hKey"}));
    // A double click also contains a plain press; entering on both would ask for "b" inside "b".
    QCOMPARE(log.count("call EnterKey \"b\""), 1);
}

void RefreshTest::singleClickOnlySelects() {
    ScriptedWindow window([](ScriptedControl& c) { c.subkeys = {"b", "A"}; });
    clickEntry(*window.controls.lstSubKey, 0);
    QTest::keyClick(window.controls.lstSubKey, Qt::Key_Down);
    QVERIFY(window.registry->calls().isEmpty());
    QCOMPARE(window.controls.lstSubKey->currentRow(), 1);
}

void RefreshTest::doubleClickWithoutSelectionEntersEmptyName() {
    ScriptedWindow window([](ScriptedControl& c) { c.subkeys = {"b"}; });
    // With no entry selected the name is empty, and the window still passes it to EnterKey.
    doubleClickBelowEntries(*window.controls.lstSubKey);
    QVERIFY(!window.registry->calls().isEmpty());
    QCOMPARE(window.registry->calls().first(), QStringLiteral("call EnterKey \"\""));
}

void RefreshTest::exitKeyByMouseAndKeyboard() {
    ScriptedWindow window([](ScriptedControl& c) { c.subkeys = {"b"}; });
    QTest::mouseClick(window.controls.cmdExitKey, Qt::LeftButton);
    const QStringList afterMouse = window.registry->calls();
    QCOMPARE(afterMouse.mid(0, 3), (QStringList{"call ExitKey", "get KeyPath", "get hKey"}));
    window.registry->clearLog();

    // Keyboard focus needs a shown, active window, while the mouse click above is sent to the
    // hidden form.
    showAndActivate(*window.form);
    window.controls.cmdExitKey->setFocus();
    QTest::keyClick(window.controls.cmdExitKey, Qt::Key_Space);
    // The whole sequence must match, the refresh included, and not just the first call.
    QCOMPARE(window.registry->calls(), afterMouse);
}

void RefreshTest::navigationLeavesRootTypeAndData() {
    ScriptedWindow window([](ScriptedControl& c) {
        c.subkeys = {"b"};
        c.values = {"x"};
        c.valueData = QStringLiteral("kept");
    });
    clickEntry(*window.controls.lstValue, 0);
    window.registry->clearLog();

    doubleClickEntry(*window.controls.lstSubKey, 0);
    QTest::mouseClick(window.controls.cmdExitKey, Qt::LeftButton);

    // Both moves refresh the lists, so the log is not empty; it must only lack any use of the root
    // and the type.
    for (const QString& call : window.registry->calls())
        QVERIFY2(!call.contains("RootKey") && !call.contains("ValueType"), qPrintable(call));
    QCOMPARE(window.controls.comRoot->currentIndex(), 2);
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("String"));
    QCOMPARE(window.controls.data(), QStringLiteral("kept"));
}

void RefreshTest::inspectionCalls_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("row");
    QTest::addColumn<Variant>("type");
    QTest::addColumn<Variant>("data");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");

    const QStringList readBoth = {"get ValueType", "get ValueData"};
    QTest::newRow("text") << QStringList{"x"} << 0 << Variant(std::int32_t(0))
                          << Variant(QStringLiteral("a\r\nb")) << "x" << readBoth << "String"
                          << "a\r\nb";
    // Each byte gives two digits and a space, the last one too: the blank becomes "20 ".
    QTest::newRow("bytes") << QStringList{"x"} << 0 << Variant(std::int32_t(1))
                           << Variant(QStringLiteral("\x01\xAB ")) << "x" << readBoth << "Binary"
                           << "01 AB 20 ";
    // The type comes as a 16-bit number here, and -2 is shown as its 32 bits, FFFFFFFE.
    QTest::newRow("number") << QStringList{"x"} << 0 << Variant(std::int16_t(2))
                            << Variant(std::int32_t(-2)) << "x" << readBoth << "DWord"
                            << "FFFFFFFE";
    QTest::newRow("type given as text")
        << QStringList{"x"} << 0 << Variant(QStringLiteral("2")) << Variant(std::int32_t(0x12C))
        << "x" << readBoth << "DWord"
        << "12C";
    // With code -1 the data is not asked for: the caption stays as it was, while the data field
    // ends up empty.
    QTest::newRow("other code") << QStringList{"x"} << 0 << Variant(std::int32_t(-1))
                                << Variant(QStringLiteral("unread")) << "x"
                                << QStringList{"get ValueType"} << "before"
                                << "";
    // This row and the next click entries with the same text: the marked one sends the empty name,
    // the unmarked one its own text.
    QTest::newRow("substituted {default}")
        << QStringList{"", "{default}"} << 0 << Variant(std::int32_t(0)) << Variant(QString()) << ""
        << readBoth << "String"
        << "";
    QTest::newRow("value named {default}, not first")
        << QStringList{"", "{default}"} << 1 << Variant(std::int32_t(0)) << Variant(QString())
        << "{default}" << readBoth << "String"
        << "";
    // Being first is not enough to send an empty name; this entry was not substituted, so it sends
    // its text.
    QTest::newRow("value named {default}, first")
        << QStringList{"{default}"} << 0 << Variant(std::int32_t(0)) << Variant(QString())
        << "{default}" << readBoth << "String"
        << "";
}

void RefreshTest::inspectionCalls() {
    QFETCH(QStringList, values);
    QFETCH(int, row);
    QFETCH(Variant, type);
    QFETCH(Variant, data);
    QFETCH(QString, name);
    QFETCH(QStringList, calls);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    ScriptedWindow window([&](ScriptedControl& c) { c.values = values; });
    // Old text in both fields shows whether each is replaced, emptied or left alone.
    window.controls.txtType->setText(QStringLiteral("before"));
    window.controls.txtData->setProperty("text", QStringLiteral("before"));
    window.registry->valueType = type;
    window.registry->valueData = data;
    QStringList stateAtReads;
    // Index 0 holds the state at put ValueName, 1 at get ValueType and 2 at get ValueData.
    window.registry->onCall = [&](const Call&) {
        stateAtReads << window.controls.txtType->text() + u'|' + window.controls.data();
    };

    clickEntry(*window.controls.lstValue, row);

    QCOMPARE(window.registry->calls(), QStringList{"put ValueName \"" + name + "\""} + calls);
    QCOMPARE(stateAtReads.value(1), QStringLiteral("before|")); // data emptied before the type
    QCOMPARE(window.controls.txtType->text(), caption);
    QCOMPARE(window.controls.data(), shown);
    if (calls.size() == 2) // caption set before the data is read
        QCOMPARE(stateAtReads.value(2), caption + QStringLiteral("|"));
}

void RefreshTest::unconvertibleTypeFails() {
    ScriptedWindow window([](ScriptedControl& c) { c.values = {"x"}; });
    // "String" is a caption and not a number, so it cannot be converted to a type code, and the
    // exception must come out through the click.
    window.registry->valueType = QStringLiteral("String");
    QVERIFY_THROWS_EXCEPTION(ConversionError, clickEntry(*window.controls.lstValue, 0));
}

} // namespace quernix::testing
