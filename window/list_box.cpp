#include "window/list_box.h"

#include <QMouseEvent>

namespace quernix {

void ListBox::deferLayout(bool defer) {
    layoutDeferred_ = defer;
    if (defer || !layoutPending_)
        return;
    layoutPending_ = false;
    QListWidget::rowsInserted(QModelIndex(), 0, count() - 1);
    // At once, not on the view's timer: the pass that follows must paint the entries, and the
    // next entry added puts the list back to waiting before that timer would have run.
    executeDelayedItemsLayout();
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit dblClick();
}

void ListBox::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (layoutDeferred_) {
        layoutPending_ = true;
        return;
    }
    QListWidget::rowsInserted(parent, start, end);
}

} // namespace quernix
