#include "window_test.h"

namespace quernix::testing {

QStringList entries(const QListWidget& list) {
    QStringList texts;
    for (int row = 0; row < list.count(); ++row)
        texts << list.item(row)->text();
    return texts;
}

namespace {

QPoint entryCentre(QListWidget& list, int row) {
    list.scrollToItem(list.item(row));
    return list.visualItemRect(list.item(row)).center();
}

} // namespace

void clickEntry(QListWidget& list, int row) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, entryCentre(list, row));
}

namespace {

// Press, release, double click, release: what a window system delivers for a double click.
void doubleClickAt(QWidget* viewport, QPoint where) {
    QTest::mouseClick(viewport, Qt::LeftButton, {}, where);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, where);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, where);
}

} // namespace

void doubleClickEntry(QListWidget& list, int row) {
    doubleClickAt(list.viewport(), entryCentre(list, row));
}

// The list must be laid out for its empty part to be known: the window is shown first.
void doubleClickBelowEntries(QListWidget& list) {
    showAndActivate(*list.window());
    const QPoint where(list.viewport()->width() / 2, list.viewport()->height() - 2);
    if (list.itemAt(where))
        qFatal("the list has no empty part to click");
    doubleClickAt(list.viewport(), where);
}

void showAndActivate(QWidget& form) {
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        qFatal("the window did not become active");
}

} // namespace quernix::testing
