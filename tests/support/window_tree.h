#pragma once

#include "registry/model/roots.h"
#include "registry/model/tree_walk.h"
#include "registry/names/root_keys.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

namespace quernix::testing {

// Every key and value the window would show, in its order, a line each: a key's path, or a
// value's path, name, type code and bytes. Two sources show the same tree exactly when their
// dumps are equal. A root that holds nothing is left out, as the window shows it empty either
// way. A key cut off by the walk (see walkTree) is shown by its path alone, as an export holds
// it.
inline std::vector<std::string> windowTree(const Roots& roots) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < RootCount; ++i) {
        const auto& root = roots[i];
        if (!root || (root->subkeyCount() == 0 && root->valueCount() == 0))
            continue;
        walkTree(root, QLatin1String(rootName(static_cast<Root>(i))), 0,
                 [&](const WalkedKey& walked) {
                     lines.push_back(walked.path.toStdString());
                     if (walked.cutOff)
                         return false;
                     for (std::size_t v = 0; v < walked.key.valueCount(); ++v) {
                         const Value value = walked.key.value(v);
                         lines.push_back(QStringLiteral("%1 | %2 | %3 | %4")
                                             .arg(walked.path, value.name)
                                             .arg(value.type)
                                             .arg(QString::fromLatin1(value.data.toHex(',')))
                                             .toStdString());
                     }
                     return true;
                 },
                 {});
    }
    return lines;
}

} // namespace quernix::testing
