/*
 * Orders, matches and folds names by the upper case of each UTF-16 unit, without regard to locale.
 */
#include "registry/dispatch/names.h"

#include <algorithm>

namespace quernix {
namespace {

int compareIgnoringCase(QStringView a, QStringView b) {
    const auto n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].toUpper().unicode();
        const char16_t y = b[i].toUpper().unicode();
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A name that is the start of another sorts before it: "Run" comes before "RunOnce".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

int compareNames(QStringView a, QStringView b) {
    if (const int order = compareIgnoringCase(a, b))
        return order;
    // Names equal but for case still get a fixed order, "RUN" before "run", so 0 means identical
    // text.
    return a.compare(b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
}

bool sameName(QStringView a, QStringView b) {
    return a.size() == b.size() && compareIgnoringCase(a, b) == 0;
}

// Folding unit by unit keeps the length, so two names fold to the same text exactly when
// sameName() holds.
QString foldedName(QStringView name) {
    QString folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = name[i].toUpper();
    return folded;
}

} // namespace quernix
