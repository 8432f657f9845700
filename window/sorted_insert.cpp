/*
 * Finds an entry's place by comparing names, which works only while the list is already in
 * compareNames order. Equal names go after those present.
 */
#include "window/sorted_insert.h"

#include "registry/names/names.h"

#include <QListWidget>

namespace quernix {

void insertSorted(QListWidget& list, const QString& text) {
    const int count = list.count();
    if (count == 0 || compareNames(list.item(count - 1)->text(), text) <= 0) {
        list.addItem(text);
        return;
    }
    int low = 0;
    int high = count - 1; // the last entry is known to come after text
    // With A, C, E and text B: C sets high to 1, A sets low to 1, and B goes in at 1.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (compareNames(list.item(middle)->text(), text) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    list.insertItem(low, text);
}

} // namespace quernix
