#pragma once

#include <QListWidget>

namespace quernix {

// A list box that reports a double click of the left button anywhere in it, on an entry or
// not, as a list box's DblClick does.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

signals:
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace quernix
