/*
 * Walks each root that is present and flattens its keys and values into one list of text lines.
 * Sorting at the end, across all roots, removes the order in which a source happens to store its
 * entries, so two lists can be compared directly.
 */
#include "tests/support/tree_lines.h"

#include "registry/model/tree_walk.h"
#include "registry/names/names.h"

#include <QSet>

namespace quernix::testing {

QStringList treeLines(const Roots& roots) {
    QStringList lines;
    for (std::size_t i = 0; i < RootCount; ++i) {
        if (!roots[i])
            continue;
        walkTree(roots[i], QString::fromLatin1(rootName(static_cast<Root>(i))), 0,
                 [&](const WalkedKey& walked) {
                     const QString path = foldedName(walked.path);
                     // A root itself has an empty name and gets no line, but its values are still
                     // listed below.
                     if (!walked.name.isEmpty())
                         lines << path;
                     // Made afresh for each key, so names clash only within one key: after "Tag",
                     // a value "TAG" folds to the same name and is skipped.
                     QSet<QString> seen;
                     for (std::size_t v = 0; v < walked.key.valueCount(); ++v) {
                         const Value value = walked.key.value(v);
                         const QString name = foldedName(value.name);
                         if (seen.contains(name))
                             continue;
                         seen.insert(name);
                         lines << QStringLiteral("%1 : %2 = %3 %4")
                                      .arg(path, name)
                                      .arg(value.type)
                                      .arg(QString::fromLatin1(value.data.toHex()));
                     }
                     return true;
                 },
                 {});
    }
    lines.sort();
    return lines;
}

} // namespace quernix::testing
