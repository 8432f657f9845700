/*
 * Marks the unnamed value's entry with a data role, so that its name is recovered from the mark
 * and not from the displayed text.
 */
#include "window/unnamed_value_entry.h"

#include "window/rendering/unnamed_value.h"

#include <QListWidget>

namespace quernix {
namespace {

constexpr int UnnamedValueRole = Qt::UserRole;

} // namespace

void addUnnamedValueEntry(QListWidget& list) {
    auto* entry = new QListWidgetItem(unnamedValueLabel(), &list);
    entry->setData(UnnamedValueRole, true);
}

bool isUnnamedValueEntry(const QListWidgetItem& entry) {
    // Entries added without the mark hold no data under this role, which reads as false.
    return entry.data(UnnamedValueRole).toBool();
}

QString valueNameOf(const QListWidgetItem& entry) {
    return isUnnamedValueEntry(entry) ? QString() : entry.text();
}

} // namespace quernix
