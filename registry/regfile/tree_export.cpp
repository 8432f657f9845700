#include "registry/regfile/tree_export.h"

#include "registry/dispatch/names.h"
#include "registry/dispatch/root_keys.h"
#include "registry/model/tree_walk.h"

#include <vector>

namespace quernix::regfile {

WrittenTree writeKeyTree(RegWriter& writer, std::shared_ptr<Key> key, const QString& path,
                         const WarningSink& warn) {
    WrittenTree written;
    const qsizetype startDepth = path.count(u'\\');
    // The name of the key last written at each depth below the start, its parent's first.
    std::vector<QString> lastNames;
    walkTree(
        std::move(key), path,
        [&](const WalkedKey& walked) {
            const auto depth = static_cast<std::size_t>(walked.path.count(u'\\') - startDepth);
            if (depth < lastNames.size() && sameName(lastNames[depth], walked.name))
                warn(QStringLiteral("%1: two subkeys of one key have this name, letter case "
                                    "ignored; an export cannot keep them apart, so they read back "
                                    "as one")
                         .arg(walked.path));
            lastNames.resize(depth + 1);
            lastNames[depth] = walked.name.toString();
            if (!walked.name.isEmpty() && !RegWriter::canNameKey(walked.name)) {
                warn(QStringLiteral("%1: a key name holding a backslash or a line break "
                                    "cannot be written; left out with what lies below")
                         .arg(walked.path));
                return false;
            }
            writer.key(walked.path);
            ++written.keys;
            if (walked.cutOff)
                return false;
            const std::size_t count = walked.key.valueCount();
            for (std::size_t i = 0; i < count; ++i)
                writer.value(walked.key.value(i));
            written.values += count;
            return true;
        },
        warn);
    return written;
}

void writeRoots(RegWriter& writer, const Roots& roots, const WarningSink& warn) {
    for (std::size_t i = 0; i < RootCount; ++i) {
        const auto& root = roots[i];
        if (!root || (root->subkeyCount() == 0 && root->valueCount() == 0))
            continue;
        writeKeyTree(writer, root, QLatin1String(rootName(static_cast<Root>(i))), warn);
    }
}

} // namespace quernix::regfile
