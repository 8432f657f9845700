/*
 * Refills the key view from the control's current key: path and handle, then subkeys, then values.
 * The control is both the source and the cursor of these walks, so the order matters: listSubkeys
 * moves it and must bring it back before listValues reads. One PendingEvents serves both fills,
 * and the lists catch up a last time when UpdateAll ends.
 */
#include "window/form1.h"
#include "window/list_box.h"
#include "window/pending_events.h"
#include "window/rendering/hex_rendering.h"
#include "window/sorted_insert.h"
#include "window/unnamed_value_entry.h"

#include <QLabel>
#include <QLineEdit>

namespace quernix {

void Form1::UpdateAll() {
    txtPath_->setText(toText(registry_->get(DispId::KeyPath)));
    txthKey_->setText(hexRendering(toInt32(registry_->get(DispId::hKey))));
    PendingEvents pendingEvents({lstSubKey_, lstValue_});
    listSubkeys(pendingEvents);
    listValues(pendingEvents);
}

// FirstSubKey and NextSubKey step the control into each subkey in turn; the closing ExitKey
// brings it back to the key whose path is shown.
void Form1::listSubkeys(PendingEvents& pendingEvents) {
    lstSubKey_->clear();
    // Without a first subkey no step down was made, so ExitKey is skipped; it would leave the
    // shown key itself.
    if (!toBool(registry_->get(DispId::FirstSubKey)))
        return;
    insertSorted(*lstSubKey_, toText(registry_->get(DispId::SubKeyName)));
    while (toBool(registry_->get(DispId::NextSubKey))) {
        insertSorted(*lstSubKey_, toText(registry_->get(DispId::SubKeyName)));
        pendingEvents.processOnce();
    }
    registry_->call(DispId::ExitKey);
}

void Form1::listValues(PendingEvents& pendingEvents) {
    // Clearing may drop a selection and so run inspectValue, which returns when nothing is
    // selected.
    lstValue_->clear();
    if (!toBool(registry_->get(DispId::FirstValue)))
        return;
    if (toText(registry_->get(DispId::ValueName)).isEmpty())
        addUnnamedValueEntry(*lstValue_);
    else
        lstValue_->addItem(toText(registry_->get(DispId::ValueName)));
    while (toBool(registry_->get(DispId::NextValue))) {
        // Values stay in the order the control gives them, unlike the sorted subkeys.
        lstValue_->addItem(toText(registry_->get(DispId::ValueName)));
        pendingEvents.processOnce();
    }
}

} // namespace quernix
