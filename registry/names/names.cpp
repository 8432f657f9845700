/*
 * Folds names to upper case one UTF-16 unit at a time and compares them without building folded
 * copies. Folding keeps a name's length, which the equality test and the folded copy both rely on.
 */
#include "registry/names/names.h"

#include <algorithm>

namespace quernix {

// Names are mostly ASCII, and this runs once per key read.
char16_t foldedUnit(char16_t unit) {
    if (unit < 0x80)
        return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    return QChar(unit).toUpper().unicode();
}

int compareFolded(QStringView a, QStringView b) {
    const auto n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Equal units fold alike; most names compared share a long start.
        if (a[i] == b[i])
            continue;
        const char16_t x = foldedUnit(a[i].unicode());
        const char16_t y = foldedUnit(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // The shorter name comes first when it begins the longer: "Run" before "RunOnce".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareNames(QStringView a, QStringView b) {
    if (const int order = compareFolded(a, b))
        return order;
    // Reached only when the names fold alike, so just case can differ here: "Abc" comes before
    // "abc", as 0x41 is less than 0x61.
    return a.compare(b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
}

bool sameName(QStringView a, QStringView b) {
    return a.size() == b.size() && compareFolded(a, b) == 0;
}

QString foldedName(QStringView name) {
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = QChar(foldedUnit(name[i].unicode()));
    return folded;
}

} // namespace quernix
