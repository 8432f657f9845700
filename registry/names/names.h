#pragma once

#include <QString>
#include <QStringView>

namespace quernix {

// Registry names compare without regard to letter case, by their upper-case forms as Windows
// orders them; names equal but for case are then ordered by their code units, so the order is
// total.
int compareNames(QStringView a, QStringView b);
// The order of the upper-case forms alone: 0 exactly when sameName() holds.
int compareFolded(QStringView a, QStringView b);
bool sameName(QStringView a, QStringView b);
// The form two names share exactly when sameName() holds for them, for hashing.
QString foldedName(QStringView name);
// One code unit of that form.
char16_t foldedUnit(char16_t unit);

struct NameLess {
    bool operator()(QStringView a, QStringView b) const { return compareNames(a, b) < 0; }
};

} // namespace quernix
