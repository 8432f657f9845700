/*
 * Moves the control down into the selected subkey or up out of the current key, then has UpdateAll
 * refill the view.
 */
#include "window/form1.h"
#include "window/list_box.h"

namespace quernix {

void Form1::enterKey() {
    const QList<QListWidgetItem*> selected = lstSubKey_->selectedItems();
    // A double click off every entry can leave nothing selected, and the control then gets an
    // empty name.
    const Variant name = selected.isEmpty() ? QString() : selected.first()->text();
    registry_->call(DispId::EnterKey, std::span(&name, 1));
    UpdateAll();
}

void Form1::exitKey() {
    registry_->call(DispId::ExitKey);
    UpdateAll();
}

} // namespace quernix
