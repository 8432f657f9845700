/*
 * Walks from a root down one subkey for each name, rebuilding the path in the keys' own spelling.
 */
#include "app/commands/key_path.h"

#include "registry/model/memory_key.h"
#include "registry/names/root_keys.h"

#include <QStringList>

namespace quernix {
std::optional<FoundKey> findKey(const Roots& roots, const QString& path) {
    // Empty parts are dropped, so doubled, leading or trailing backslashes do no harm.
    const QStringList names = path.split(u'\\', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return std::nullopt;
    const auto root = rootNamed(names.first());
    if (!root)
        return std::nullopt;
    FoundKey found{roots[static_cast<std::size_t>(*root)], QLatin1String(rootName(*root))};
    // A root that no source names shows empty.
    if (!found.key)
        found.key = std::make_shared<MemoryKey>();
    for (qsizetype i = 1; i < names.size(); ++i) {
        const auto index = found.key->findSubkey(names[i]);
        if (!index)
            return std::nullopt;
        // The name comes from the parent, so it must be read before found.key moves down.
        found.path += u'\\' + found.key->subkeyName(*index);
        found.key = found.key->subkey(*index);
        ++found.depth;
    }
    return found;
}

} // namespace quernix
