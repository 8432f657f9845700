/*
 * Holds the window to fixed expectations: where each control sits, how the frame and controls are
 * set, where focus goes and who owns the registry control. Each test builds a fresh form over a
 * scripted control with two subkeys and two values, so no state passes from one test to the next.
 * Widgets are found by object name, which makes those names part of what is tested.
 */
#include "layout_tests.h"

#include "scripted_control.h"
#include "window_test.h"

#include <QPlainTextEdit>
#include <memory>

namespace quernix::testing {
namespace {

// The form owns the control; the pointer handed out through `registry` only observes it and
// dangles once the form is gone.
std::unique_ptr<Form1> scriptedForm(ScriptedControl** registry = nullptr) {
    auto control = std::make_unique<ScriptedControl>();
    control->subkeys = {"one", "two"};
    control->values = {"x", "y"};
    // Taken before the move below, which leaves `control` null.
    if (registry)
        *registry = control.get();
    return std::make_unique<Form1>(std::move(control));
}

} // namespace

// Twips divided by 15, to the nearest logical pixel.
void LayoutTest::controlsSitWhereTheyShould_data() {
    // Each row's tag is also the object name the test looks up, so a renamed widget fails here. An
    // empty caption means that a label's text is not compared.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1") << "QLabel" << QRect(16, 10, 47, 17) << "Root Key:";
    QTest::newRow("comRoot") << "QComboBox" << QRect(72, 8, 249, 21) << "";
    QTest::newRow("Label2") << "QLabel" << QRect(16, 53, 47, 17) << "KeyPath:";
    QTest::newRow("txtPath") << "QLineEdit" << QRect(72, 48, 249, 25) << "";
    QTest::newRow("Label3") << "QLabel" << QRect(328, 53, 32, 17) << "hKey:";
    QTest::newRow("txthKey") << "QLabel" << QRect(360, 48, 65, 25) << "";
    QTest::newRow("Label4") << "QLabel" << QRect(16, 80, 47, 17) << "Subkeys:";
    QTest::newRow("lstSubKey") << "QListWidget" << QRect(16, 104, 193, 134) << "";
    QTest::newRow("Label5") << "QLabel" << QRect(224, 80, 47, 17) << "Values:";
    QTest::newRow("lstValue") << "QListWidget" << QRect(224, 104, 201, 134) << "";
    QTest::newRow("cmdExitKey") << "QPushButton" << QRect(16, 248, 81, 25) << "Exit Key";
    QTest::newRow("Label7") << "QLabel" << QRect(224, 252, 65, 17) << "Value Type:";
    QTest::newRow("txtType") << "QLabel" << QRect(296, 248, 129, 25) << "";
    QTest::newRow("Label8") << "QLabel" << QRect(16, 280, 65, 17) << "Value Data:";
    QTest::newRow("txtData") << "QPlainTextEdit" << QRect(16, 296, 409, 57) << "";
}

void LayoutTest::controlsSitWhereTheyShould() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    auto form = scriptedForm();
    auto* widget = form->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    // `inherits` also accepts a subclass of the named Qt class.
    QVERIFY(widget->inherits(qPrintable(kind)));
    QCOMPARE(widget->geometry(), geometry);
    if (auto* label = qobject_cast<QLabel*>(widget); label && !caption.isEmpty()) {
        QCOMPARE(label->text(), caption);
        // Shown whole in the window's font, not clipped at the label's edge.
        QVERIFY(label->fontMetrics().horizontalAdvance(caption) <= geometry.width());
    }
    if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), caption);
}

void LayoutTest::everyControlInsideTheClientArea() {
    auto form = scriptedForm();
    showAndActivate(*form);
    const QRect client = form->rect();
    const auto widgets = form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // One for each row of the geometry table. Only direct children count, since lists and edits
    // have inner widgets of their own, such as viewports.
    QCOMPARE(widgets.size(), 15);
    for (const QWidget* widget : widgets)
        QVERIFY2(client.contains(widget->geometry()), qPrintable(widget->objectName()));
}

void LayoutTest::frameIsAFixedToolWindow() {
    auto form = scriptedForm();
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Quernix"));
    const Qt::WindowFlags flags = form->windowFlags();
    // Compared for equality under the mask because Qt::Tool shares bits with Qt::Window and
    // Qt::Dialog, so a plain bit test would pass for those too.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(form->pos(), QPoint(69, 98));
    QCOMPARE(form->size(), QSize(446, 366));
    // Equal limits keep the user from resizing the window.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    showAndActivate(*form);
    // Measured again because showing a window can change its size.
    QCOMPARE(form->size(), QSize(446, 366));
}

void LayoutTest::controlSettings() {
    auto form = scriptedForm();
    Controls c(*form);
    QVERIFY(!c.comRoot->isEditable());
    QStringList roots;
    for (int i = 0; i < c.comRoot->count(); ++i)
        roots << c.comRoot->itemText(i);
    // Order matters as well as text: other tests choose a root by index, 1 for HKEY_CURRENT_USER
    // and 2 for HKEY_LOCAL_MACHINE.
    QCOMPARE(roots, (QStringList{"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                 "HKEY_USERS", "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                 "HKEY_DYN_DATA"}));
    QVERIFY(c.txtPath->isReadOnly());
    for (QLabel* label : {c.txthKey, c.txtType}) {
        QCOMPARE(label->frameShape(), QFrame::Box);
        QCOMPARE(label->lineWidth(), 1);
        // Without this a label does not paint its palette's background, and the white checked next
        // would not show.
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), QColor(Qt::white));
    }
    QCOMPARE(c.txtType->text(), QString());
    QCOMPARE(c.data(), QString());
    auto* data = qobject_cast<QPlainTextEdit*>(c.txtData);
    QVERIFY(data);
    QVERIFY(!data->isReadOnly());
    // In a dialog, Enter presses a default or auto-default button even when the focus is
    // elsewhere.
    for (const QPushButton* button : form->findChildren<QPushButton*>())
        QVERIFY(!button->isDefault() && !button->autoDefault());
    for (const QLabel* label : form->findChildren<QLabel*>())
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
}

void LayoutTest::tabOrderAndInitialFocus() {
    ScriptedControl* registry = nullptr;
    auto form = scriptedForm(&registry);
    // Drops the calls made while the form was built, so that the last check sees only what showing
    // and tabbing caused.
    registry->clearLog();
    showAndActivate(*form);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("comRoot"));

    QStringList order;
    // Six steps go once round the cycle and end on comRoot, where it began. The focus widget is
    // asked for anew each time because every Tab moves it.
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
             (QStringList{"lstSubKey", "lstValue", "txtData", "cmdExitKey", "txtPath", "comRoot"}));
    // Tabbing passes through lstValue, which must not set ValueName on the control.
    QVERIFY2(registry->log().filter("ValueName").isEmpty(), "focus is no choice of a value");
}

void LayoutTest::hostsTheControl() {
    auto form = scriptedForm();
    auto* registry = form->findChild<Dispatch*>(QStringLiteral("Registry"));
    QVERIFY(registry);
    QCOMPARE(registry->parent(), form.get());
    // A QPointer turns null when its object is destroyed, which shows that the control goes with
    // its parent form.
    QPointer<Dispatch> watch(registry);
    form.reset();
    QVERIFY(watch.isNull());
}

} // namespace quernix::testing
