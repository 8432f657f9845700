#pragma once

#include <QString>

class QListWidget;

namespace quernix {

// Adds an entry to a list kept in name order without regard to letter case. Names that arrive
// in order are appended at once; others find their place by binary search.
void insertSorted(QListWidget& list, const QString& text);

} // namespace quernix
