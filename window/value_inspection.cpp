#include "registry/dispatch/value_code.h"
#include "window/data_box.h"
#include "window/form1.h"
#include "window/list_box.h"
#include "window/rendering/byte_dump.h"
#include "window/rendering/hex_rendering.h"
#include "window/unnamed_value_entry.h"

#include <QLabel>

namespace quernix {

// Runs when the selection of the value list changes. Adding entries selects none; a selection
// taken away (the list emptied by a refresh, or an entry unselected) names no value, so there is
// nothing to inspect.
void Form1::inspectValue() {
    const QList<QListWidgetItem*> selected = lstValue_->selectedItems();
    if (selected.isEmpty())
        return;
    registry_->put(DispId::ValueName, valueNameOf(*selected.first()));
    txtData_->setText(QString());
    showData(toInt32(registry_->get(DispId::ValueType)));
}

// Other codes leave the caption as it was and the data box empty.
void Form1::showData(std::int32_t code) {
    switch (code) {
    case static_cast<std::int32_t>(ValueCode::Text):
        txtType_->setText(QStringLiteral("String"));
        txtData_->setText(toText(registry_->get(DispId::ValueData)));
        break;
    case static_cast<std::int32_t>(ValueCode::Bytes):
        txtType_->setText(QStringLiteral("Binary"));
        txtData_->setText(byteDump(toText(registry_->get(DispId::ValueData))));
        break;
    case static_cast<std::int32_t>(ValueCode::Number):
        txtType_->setText(QStringLiteral("DWord"));
        txtData_->setText(hexRendering(toInt32(registry_->get(DispId::ValueData))));
        break;
    default:
        break;
    }
}

} // namespace quernix
