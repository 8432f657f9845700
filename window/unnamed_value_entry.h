#pragma once

#include <QString>

class QListWidget;
class QListWidgetItem;

namespace quernix {

// The key's unnamed value shows as unnamedValueLabel(). The entry itself carries the mark, so
// that a value really named "{default}" is still inspected under its own name.
void addUnnamedValueEntry(QListWidget& list);
bool isUnnamedValueEntry(const QListWidgetItem& entry);
// The name to hand the control for an entry of the value list.
QString valueNameOf(const QListWidgetItem& entry);

} // namespace quernix
