/*
 * Resolves a backslash-separated path by matching its first name to a root and going down one
 * subkey for each further name. A name that is not found gives nullopt. The returned path is built
 * from the names the registry holds, not from the spelling asked for.
 */
#include "app/key_path.h"

#include "registry/dispatch/root_keys.h"
#include "registry/model/memory_key.h"

#include <QStringList>

namespace quernix {
namespace {

std::optional<Root> rootNamed(QStringView name) {
    for (std::size_t i = 0; i < RootCount; ++i) {
        const RootName& root = RootNames[i];
        // An empty short name is passed over before it is compared.
        if (name.compare(QLatin1String(root.name), Qt::CaseInsensitive) == 0 ||
            (*root.shortName &&
             name.compare(QLatin1String(root.shortName), Qt::CaseInsensitive) == 0))
            return static_cast<Root>(i);
    }
    return std::nullopt;
}

} // namespace

std::optional<FoundKey> findKey(const Roots& roots, const QString& path) {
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
        // The index belongs to the parent, so the name is read before found.key moves to the
        // child.
        found.path += u'\\' + found.key->subkeyName(*index);
        found.key = found.key->subkey(*index);
    }
    return found;
}

} // namespace quernix
