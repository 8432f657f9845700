#pragma once

#include <QListWidget>

namespace quernix {

// A list box: reports a double click of the left button anywhere in it, on an entry or not, as
// a list box's DblClick does; and can put off laying out entries added during a long fill.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

    // A list view lays out all its entries again after every one added, which makes a fill of
    // n entries cost n squared. While deferred, added entries wait, unpainted, until the list
    // catches up with all of them when deferring ends.
    void deferLayout(bool defer);

signals:
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    bool layoutDeferred_ = false;
    bool layoutPending_ = false;
};

} // namespace quernix
