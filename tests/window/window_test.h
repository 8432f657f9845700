#pragma once

#include "window/form1.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace quernix::testing {

// The window's controls, found by name as a user of the window would know them.
struct Controls {
    explicit Controls(Form1& form)
        : comRoot(child<QComboBox>(form, "comRoot")), txtPath(child<QLineEdit>(form, "txtPath")),
          txthKey(child<QLabel>(form, "txthKey")), lstSubKey(child<QListWidget>(form, "lstSubKey")),
          lstValue(child<QListWidget>(form, "lstValue")),
          cmdExitKey(child<QPushButton>(form, "cmdExitKey")),
          txtType(child<QLabel>(form, "txtType")), txtData(child<QWidget>(form, "txtData")) {}

    template <typename Widget> static Widget* child(Form1& form, const char* name) {
        auto* widget = form.findChild<Widget*>(QLatin1String(name));
        if (!widget)
            qFatal("Form1 has no %s", name);
        return widget;
    }

    QString data() const { return txtData->property("text").toString(); }

    QComboBox* comRoot;
    QLineEdit* txtPath;
    QLabel* txthKey;
    QListWidget* lstSubKey;
    QListWidget* lstValue;
    QPushButton* cmdExitKey;
    QLabel* txtType;
    QWidget* txtData;
};

QStringList entries(const QListWidget& list);

// Real mouse events on a list's entry, in its viewport.
void clickEntry(QListWidget& list, int row);
void doubleClickEntry(QListWidget& list, int row);
void doubleClickBelowEntries(QListWidget& list);

// Shows the window and waits until it can take keyboard input.
void showAndActivate(QWidget& form);

} // namespace quernix::testing
