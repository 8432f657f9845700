// The window over the real control, on a small tree built here.
#include "real_control_tests.h"

#include "registry/control/registry_control.h"
#include "registry/hive/hive_file.h"
#include "registry/model/memory_key.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/fixture_files.h"
#include "tests/support/key_dump.h"
#include "tests/support/utf16.h"
#include "window/rendering/byte_dump.h"
#include "window_test.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

namespace quernix::testing {
namespace {

QByteArray text(const QString& s) {
    return utf16z(s);
}

// Little-endian, as REG_DWORD data is stored: 0x12C gives 2C 01 00 00.
QByteArray dword(std::uint32_t n) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>(n >> (8 * i)));
    return bytes;
}

// One byte more than a dump row of 16, so that the dump needs a second row. After the first three,
// byte i is i * 17 cut to eight bits: 33 at index 3, FF at index 15, and 10 at index 16, where 272
// overflows.
QByteArray seventeenBytes() {
    QByteArray bytes("\x01\xAB\x20", 3);
    for (int i = 3; i < 17; ++i)
        bytes.append(static_cast<char>(i * 17));
    return bytes;
}

// The small registry most tests open. The test keeps its own pointers to both root keys, so it can
// change the tree behind an open window.
struct Tree {
    Tree() {
        machine->setValue({"", regtype::Sz, text("root default")});
        machine->setValue({"Text", regtype::Sz, text("line one\r\nline two")});
        machine->setValue({"Bytes", regtype::Binary, seventeenBytes()});
        machine->setValue({"Number", regtype::Dword, dword(0x12C)});
        machine->setValue({"Negative", regtype::Dword, dword(0xFFFFFFFE)});
        // A value really named "{default}", beside the unnamed one that the window lists under the
        // same text. The two can be told apart only by row.
        machine->setValue({"{default}", regtype::Sz, text("named braces")});
        machine->setValue({"Empty", regtype::Binary, {}});
        auto software = machine->child("Software");
        software->setValue({"Version", regtype::Sz, text("1.0")});
        software->child("Vendor")->setValue({"", regtype::Dword, dword(0)});
        // Subkeys are added out of order on purpose: the window is expected to list Alpha,
        // Software, system, while values are expected in the order they were set.
        machine->child("system");
        machine->child("Alpha");
        user->child("Environment")->setValue({"Path", regtype::ExpandSz, text("C:\\")});
    }
    // Shares the keys rather than copying them, so a later change to `machine` reaches the
    // control.
    Roots roots() const {
        Roots all = emptyRoots();
        rootOf(all, Root::LocalMachine) = machine;
        rootOf(all, Root::CurrentUser) = user;
        return all;
    }
    // Initialised before the constructor's body runs, although declared below it, so the body can
    // fill both keys.
    std::shared_ptr<MemoryKey> machine = std::make_shared<MemoryKey>();
    std::shared_ptr<MemoryKey> user = std::make_shared<MemoryKey>();
};

struct RealWindow {
    explicit RealWindow(Roots roots)
        : form(std::make_unique<RegistryControl>(std::move(roots))), controls(form) {}
    // Must stay above `controls`: members are built in the order declared, and Controls looks into
    // a finished form.
    Form1 form;
    Controls controls;

    // The first match, or -1 when the entry is absent. For "{default}" at the root that is the
    // unnamed value, so tests of the other one go by row.
    int row(QListWidget* list, const QString& entry) const { return entries(*list).indexOf(entry); }
    void enter(const QString& subkey) {
        doubleClickEntry(*controls.lstSubKey, row(controls.lstSubKey, subkey));
    }
    void exitKey() { QTest::mouseClick(controls.cmdExitKey, Qt::LeftButton); }
    // Path, handle, subkeys and values, in that order; tests use the positions, as in mid(2) for
    // the two lists alone. Type and data are left out because they outlast a move to another key.
    QStringList view() const {
        return {controls.txtPath->text(), controls.txthKey->text(),
                entries(*controls.lstSubKey).join(u'|'), entries(*controls.lstValue).join(u'|')};
    }
};

// As listed at the root of Tree: entry 0 is the unnamed value and entry 5 the one with braces in
// its name.
const QStringList RootValues = {"{default}", "Text",      "Bytes", "Number",
                                "Negative",  "{default}", "Empty"};

// Caption and data for each entry of RootValues, in order.
const QList<QPair<QString, QString>> RootValueShown = {
    {"String", "root default"},
    {"String", "line one\r\nline two"},
    {"Binary", byteDump(QString::fromLatin1(seventeenBytes()))},
    {"DWord", "12C"},
    {"DWord", "FFFFFFFE"},
    {"String", "named braces"},
    {"Binary", ""},
};

} // namespace

void RealControlTest::opensOnLocalMachine() {
    Tree tree;
    RealWindow window(tree.roots());
    QCOMPARE(window.controls.comRoot->currentText(), QStringLiteral("HKEY_LOCAL_MACHINE"));
    QCOMPARE(window.view(),
             (QStringList{"", "80000002", "Alpha|Software|system", RootValues.join(u'|')}));
    // Nothing is chosen on opening, so no value is described although the list has seven.
    QCOMPARE(window.controls.txtType->text(), QString());
    QCOMPARE(window.controls.data(), QString());
}

void RealControlTest::anotherRootStartsAtTheRoot() {
    Tree tree;
    RealWindow window(tree.roots());
    // Leaves the root first, so that an empty path after the switch shows a reset and not just the
    // opening state.
    window.enter("Software");
    QCOMPARE(window.controls.txtPath->text(), QStringLiteral("Software"));
    showAndActivate(window.form);
    window.controls.comRoot->setFocus();

    // The combo box stands at index 2; Up chooses index 1, HKEY_CURRENT_USER, and Down returns to
    // 2.
    QTest::keyClick(window.controls.comRoot, Qt::Key_Up);
    QCOMPARE(window.view(), (QStringList{"", "80000001", "Environment", ""}));
    QTest::keyClick(window.controls.comRoot, Qt::Key_Down);
    QCOMPARE(window.view(),
             (QStringList{"", "80000002", "Alpha|Software|system", RootValues.join(u'|')}));
}

void RealControlTest::walkDownAndBackUp() {
    Tree tree;
    RealWindow window(tree.roots());
    const QStringList atRoot = window.view();

    window.enter("Software");
    const QStringList atSoftware = window.view();
    QCOMPARE(atSoftware.value(0), QStringLiteral("Software"));
    QCOMPARE(atSoftware.mid(2), (QStringList{"Vendor", "Version"}));
    // The number of an opened subkey is not fixed here, only that it is no longer the root's.
    QVERIFY(atSoftware.value(1) != QStringLiteral("80000002"));

    window.enter("Vendor");
    QCOMPARE(window.view().value(0), QStringLiteral("Software\\Vendor"));
    // No subkeys, and one unnamed value.
    QCOMPARE(window.view().mid(2), (QStringList{"", "{default}"}));
    window.exitKey();
    // The whole view is compared, so the handle shown must also be the one from before the step
    // down.
    QCOMPARE(window.view(), atSoftware);
    window.exitKey();
    QCOMPARE(window.view(), atRoot);
    QCOMPARE(window.controls.comRoot->currentIndex(), 2);
}

void RealControlTest::doubleClickWithoutSelectionStays() {
    Tree tree;
    RealWindow window(tree.roots());
    const QStringList atRoot = window.view();
    // No entry lies under the pointer, so there is no subkey to enter and the view must not
    // change.
    doubleClickBelowEntries(*window.controls.lstSubKey);
    QCOMPARE(window.view(), atRoot);
}

void RealControlTest::inspectsEachType_data() {
    QTest::addColumn<int>("row");
    // The row number keeps tags distinct where names repeat: "0 {default}" and "5 {default}".
    for (int row = 0; row < RootValues.size(); ++row)
        QTest::addRow("%d %s", row, qPrintable(RootValues[row])) << row;
}

void RealControlTest::inspectsEachType() {
    QFETCH(int, row);
    Tree tree;
    RealWindow window(tree.roots());
    clickEntry(*window.controls.lstValue, row);
    QCOMPARE(window.controls.txtType->text(), RootValueShown[row].first);
    QCOMPARE(window.controls.data(), RootValueShown[row].second);
}

void RealControlTest::arrowKeysInspectEachValue() {
    Tree tree;
    RealWindow window(tree.roots());
    showAndActivate(window.form);
    clickEntry(*window.controls.lstValue, 0);
    for (int row = 0; row < RootValues.size(); ++row) {
        // Row 0 was already chosen by the click above.
        if (row > 0)
            QTest::keyClick(window.controls.lstValue, Qt::Key_Down);
        QCOMPARE(window.controls.lstValue->currentRow(), row);
        QCOMPARE(window.controls.txtType->text(), RootValueShown[row].first);
        QCOMPARE(window.controls.data(), RootValueShown[row].second);
    }
    // The way down ended on the last row, 6, so the first Up lands on row 5.
    for (int row = RootValues.size() - 2; row >= 0; --row) {
        QTest::keyClick(window.controls.lstValue, Qt::Key_Up);
        QCOMPARE(window.controls.txtType->text(), RootValueShown[row].first);
        QCOMPARE(window.controls.data(), RootValueShown[row].second);
    }
}

void RealControlTest::typeAndDataKeptAcrossMoves() {
    Tree tree;
    RealWindow window(tree.roots());
    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, "Bytes"));
    const QString dump = window.controls.data();
    // True while the boxes still describe "Bytes". Each move below, up, down, to another root or a
    // plain refresh, must leave them alone until a value is clicked.
    auto kept = [&] {
        return window.controls.txtType->text() == QStringLiteral("Binary") &&
               window.controls.data() == dump;
    };

    window.enter("Software");
    QVERIFY(kept());
    window.exitKey();
    QVERIFY(kept());
    window.controls.comRoot->setCurrentIndex(1);
    QVERIFY(kept());
    window.form.UpdateAll();
    QVERIFY(kept());
}

void RealControlTest::otherCodeKeepsCaptionAndEmptiesData() {
    Tree tree;
    RealWindow window(tree.roots());
    // Fills both boxes first, so that the later checks can tell a kept caption from an emptied
    // box.
    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, "Number"));
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("DWord"));
    // Gone from the source since the refresh: the control has no current value to type.
    QVERIFY(tree.machine->removeValue(u"Text"));

    // The list still has this entry, since nothing has refreshed it after the removal.
    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, "Text"));

    // Still the caption of "Number", while its data 12C is gone.
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("DWord"));
    QCOMPARE(window.controls.data(), QString());
}

void RealControlTest::dumpRowsShowAsLines() {
    Tree tree;
    RealWindow window(tree.roots());
    showAndActivate(window.form);
    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, "Bytes"));
    auto* box = qobject_cast<QPlainTextEdit*>(window.controls.txtData);
    QVERIFY(box);
    // Seventeen bytes at sixteen a row: the first block holds 16 and the second holds one.
    QCOMPARE(box->document()->blockCount(), 2);
    QCOMPARE(box->document()->firstBlock().text(),
             QStringLiteral("01 AB 20 33 44 55 66 77 88 99 AA BB CC DD EE FF "));
    QCOMPARE(window.controls.data().count(QStringLiteral("\r\n")), 1);

    // Editable, and what is typed goes nowhere but the box.
    box->setFocus();
    // Moves the cursor behind the last byte, so that the typed text ends the data.
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(box, "typed");
    QVERIFY(window.controls.data().endsWith(QStringLiteral("typed")));
    QCOMPARE(window.controls.txtType->text(), QStringLiteral("Binary"));
}

// A box without the multi-line setting scrolls a long line sideways; wrapping one costs the
// square of its length: a value of a million characters held the window for more than 40 s.
void RealControlTest::longLineStaysOneLine() {
    Tree tree;
    // Far wider than the box, so wrapping would give more than one line.
    const QString line(5000, u'x');
    tree.machine->setValue({"Long", regtype::Sz, text(line)});
    RealWindow window(tree.roots());
    showAndActivate(window.form);
    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, "Long"));
    auto* box = qobject_cast<QPlainTextEdit*>(window.controls.txtData);
    QVERIFY(box);
    QCOMPARE(window.controls.data(), line);
    const QTextBlock block = box->document()->firstBlock();
    // Called for its side effect: blocks are laid out on demand, and the line count means nothing
    // before that.
    box->document()->documentLayout()->blockBoundingRect(block);
    QCOMPARE(block.layout()->lineCount(), 1);
}

namespace {

// The shared Wine prefix beside the checkout, or empty when it is not there.
QString fixturePrefix() {
    // The macro is a string literal joined to the rest at compile time. Finding system.reg stands
    // for finding the prefix.
    const QString prefix = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    return QFile::exists(prefix + QStringLiteral("/system.reg")) ? prefix : QString();
}

} // namespace

void RealControlTest::fixturePrefixOpensAndWalks() {
    const QString prefix = fixturePrefix();
    if (prefix.isEmpty())
        QSKIP("the shared Wine prefix fixture is not beside the checkout");
    RealWindow window(wine::openPrefix(prefix, [](const QString&) {}));
    const QStringList atRoot = window.view();
    QCOMPARE(atRoot.value(0), QString());
    QCOMPARE(atRoot.value(1), QStringLiteral("80000002"));
    // Asks only for the names needed, because the prefix may hold other keys.
    QVERIFY(entries(*window.controls.lstSubKey).contains(QStringLiteral("Software")));
    QVERIFY(entries(*window.controls.lstSubKey).contains(QStringLiteral("System")));

    const QStringList path = {"Software", "Microsoft", "Windows NT", "CurrentVersion"};
    for (const QString& name : path)
        window.enter(name);
    // Shows that each of the four double-clicks took effect.
    QCOMPARE(window.controls.txtPath->text(), path.join(u'\\'));
    QVERIFY(entries(*window.controls.lstValue).contains(QStringLiteral("CurrentBuild")));
    // One step up for each step down must end at the root with the opening view restored.
    for (qsizetype i = 0; i < path.size(); ++i)
        window.exitKey();
    QCOMPARE(window.view(), atRoot);
}

void RealControlTest::fixturePrefixValues_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    const QStringList channel = {"Software", "Classes", "CLSID",
                                 "{05EC7C2B-F1E6-4961-AD46-E1CC810A87D2}"};
    QTest::newRow("text") << QStringList{"Software", "Microsoft", "Windows NT", "CurrentVersion"}
                          << "CurrentVersion"
                          << "String"
                          << "6.1";
    // A DWord is shown in hexadecimal, so "10" is sixteen.
    QTest::newRow("number") << channel << "BitLength"
                            << "DWord"
                            << "10";
    // Every byte is followed by a space, the last one too, so the expected text ends in one.
    QTest::newRow("bytes") << channel + QStringList{"ChannelMasks"} << "0"
                           << "Binary"
                           << "1F 00 ";
}

void RealControlTest::fixturePrefixValues() {
    QFETCH(QStringList, path);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    const QString prefix = fixturePrefix();
    if (prefix.isEmpty())
        QSKIP("the shared Wine prefix fixture is not beside the checkout");
    RealWindow window(wine::openPrefix(prefix, [](const QString&) {}));
    for (const QString& name : path)
        window.enter(name);
    // Checked before the value, so that a key which could not be entered fails here and not as a
    // wrong value.
    QCOMPARE(window.controls.txtPath->text(), path.join(u'\\'));

    clickEntry(*window.controls.lstValue, window.row(window.controls.lstValue, value));

    QCOMPARE(window.controls.txtType->text(), caption);
    QCOMPARE(window.controls.data(), shown);
}

namespace {

// Puts the hive's root under HKEY_LOCAL_MACHINE, the root the window opens on, so a test can walk
// it without changing roots.
Roots hiveAtLocalMachine(const QString& path, hive::Logs logs) {
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive::openFile(path, {}, logs).root;
    return roots;
}

// What the window shows of the key at `path` (names joined by '\\'), reached from the root by
// double-clicks: its path, subkeys and values, and each value's caption and data once clicked.
QStringList shownKey(RealWindow& window, const QString& path) {
    // Climbs to the root first, so keys can be asked for in any order whatever was shown before.
    while (!window.controls.txtPath->text().isEmpty())
        window.exitKey();
    // Skipping empty parts makes the empty path mean the root itself, with no step to take.
    for (const QString& name : path.split(u'\\', Qt::SkipEmptyParts)) {
        // A missing key is reported as a line and not as a failure: missing from both windows
        // compares equal, missing from one differs.
        if (window.row(window.controls.lstSubKey, name) < 0)
            return {path + QStringLiteral(": not shown")};
        window.enter(name);
    }
    const QStringList values = entries(*window.controls.lstValue);
    QStringList lines{window.controls.txtPath->text(),
                      entries(*window.controls.lstSubKey).join(u'|'), values.join(u'|')};
    // Goes by row because two entries may show the same text.
    for (qsizetype i = 0; i < values.size(); ++i) {
        clickEntry(*window.controls.lstValue, int(i));
        lines << window.controls.txtType->text() + u' ' + window.controls.data();
    }
    return lines;
}

// The keys whose subkeys or values differ between two trees, with their parents and the root.
QStringList changedKeys(const std::shared_ptr<Key>& a, const std::shared_ptr<Key>& b) {
    const QStringList left = dumpTree(a);
    const QStringList right = dumpTree(b);
    // Starts with the empty path, so the root is compared even when no line differs.
    QSet<QString> paths{QString()};
    const QSet<QString> leftSet(left.begin(), left.end());
    const QSet<QString> rightSet(right.begin(), right.end());
    // Lines found in only one of the trees. A changed value gives two, its old and its new form,
    // and the set folds them into one path.
    for (const QString& line : (leftSet - rightSet) + (rightSet - leftSet)) {
        QString path = line.section(QStringLiteral(" : "), 0, 0);
        // Adds the key and then each parent: "A\B : x" gives "A\B", then "A", and stops when
        // nothing is left.
        while (!path.isEmpty()) {
            paths.insert(path);
            path = path.section(u'\\', 0, -2);
        }
    }
    QStringList sorted(paths.begin(), paths.end());
    // A set has no fixed order; sorting makes runs compare keys in the same sequence.
    sorted.sort();
    return sorted;
}

} // namespace

void RealControlTest::windowsRecoveryShowsAlike_data() {
    // Each row pairs a hive whose logs are still to be applied with the same hive as Windows
    // recovered it.
    QTest::addColumn<QString>("dirty");
    QTest::addColumn<QString>("recovered");
    QTest::newRow("new-format logs") << "yarp-dirty-new"
                                     << "yarp-dirty-new.recovered-by-windows10";
    QTest::newRow("old-format log") << "yarp-dirty-old"
                                    << "yarp-dirty-old.recovered-by-windows7";
}

void RealControlTest::windowsRecoveryShowsAlike() {
    QFETCH(QString, dirty);
    QFETCH(QString, recovered);
    if (!sharedHives().exists())
        QSKIP("the shared hive fixtures are not beside the checkout");
    QTemporaryDir dir;
    const QString dirtyPath = placeHiveWithLogs(dirty, QDir(dir.path()));
    const QString recoveredPath = dir.filePath(recovered);
    QVERIFY(!dirtyPath.isEmpty() && placeFixture(recovered, recoveredPath));
    // The same file is read with its logs and then without them, so `keys` holds only what the
    // logs touch and the slow walk by clicks stays short.
    Roots replayedRoots = hiveAtLocalMachine(dirtyPath, hive::Logs::Apply);
    const QStringList keys = changedKeys(rootOf(replayedRoots, Root::LocalMachine),
                                         hive::openFile(dirtyPath, {}, hive::Logs::Ignore).root);
    QVERIFY(keys.size() > 1); // the logs change something
    // Moves the roots away, so `keys` has to be worked out before this.
    RealWindow replayed(std::move(replayedRoots));
    // Already recovered by Windows, so it is read as it stands, without logs.
    RealWindow windows(hiveAtLocalMachine(recoveredPath, hive::Logs::Ignore));
    for (const QString& key : keys)
        QCOMPARE(shownKey(replayed, key), shownKey(windows, key));
}

} // namespace quernix::testing
