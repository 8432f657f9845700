/*
 * Splits text into a root and names, and follows such a path through a source's keys one lookup at
 * a time, taking on the source's own spelling on the way.
 */
#include "registry/diff/key_path.h"

namespace quernix::diff {

std::optional<KeyPath> readKeyPath(QStringView text) {
    const auto names = text.split(u'\\', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < RootCount; ++i) {
        const RootName& root = RootNames[i];
        const auto is = [&](const char* name) {
            return *name && names.front().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (!is(root.name) && !is(root.shortName))
            continue;
        KeyPath path{static_cast<Root>(i), {}};
        // Copied, because the views in names point into text, which need not outlive the path.
        for (qsizetype n = 1; n < names.size(); ++n)
            path.names.append(names[n].toString());
        return path;
    }
    return std::nullopt;
}

// A root that is null gives a null key but still its name when the path has no further names, so
// key, not path, tells whether something was found.
FoundKey findKey(const Roots& roots, const KeyPath& path) {
    FoundKey found{roots[static_cast<std::size_t>(path.root)], QLatin1String(rootName(path.root))};
    for (const QString& name : path.names) {
        const auto index = found.key ? found.key->findSubkey(name) : std::nullopt;
        if (!index)
            return FoundKey{nullptr, {}};
        // The index belongs to the parent, so the name is read before found.key moves on.
        found.path += u'\\' + found.key->subkeyName(*index);
        found.key = found.key->subkey(*index);
    }
    return found;
}

} // namespace quernix::diff
