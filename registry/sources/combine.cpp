/*
 * Joins the layers' roots into one set, in two stages. The five roots that hold their own data are
 * merged first; the classes and current configuration views are then looked up inside the merged
 * machine and user roots, so they see what all layers contribute there.
 */
#include "registry/sources/combine.h"

#include "registry/model/key_lookup.h"
#include "registry/model/memory_key.h"
#include "registry/model/source_error.h"
#include "registry/names/names.h"
#include "registry/sources/deferred_key.h"
#include "registry/sources/merged_key.h"
#include "registry/sources/overlay_key.h"

#include <QHash>

namespace quernix {
namespace {

// Claims are compared by folded name, so two spellings of one path that differ in case collide.
// The error names the later source first and the holder last.
void checkClaims(const std::vector<Layer>& layers) {
    QHash<QString, QString> holders;
    for (const Layer& layer : layers) {
        for (const QString& claim : layer.claims) {
            const QString folded = foldedName(claim);
            if (const auto it = holders.constFind(folded); it != holders.constEnd())
                throw SourceError(QStringLiteral("%1: its hive belongs at %2, which %3 holds "
                                                 "already")
                                      .arg(layer.source, claim, *it));
            holders.insert(folded, layer.source);
        }
    }
}

std::shared_ptr<Key> rootOver(const std::vector<Layer>& layers, Root root,
                              std::shared_ptr<Key> view) {
    std::vector<std::shared_ptr<Key>> keys{std::move(view)};
    const bool isView = root == Root::ClassesRoot || root == Root::CurrentConfig;
    // A layer with its own views is passed over for these two roots, since the view is worked out
    // afresh from the merged roots.
    for (const Layer& layer : layers)
        if (!(isView && layer.hasOwnViews))
            keys.push_back(layer.roots[static_cast<std::size_t>(root)]);
    auto merged = MergedKey::over(std::move(keys), MergedValues::Union);
    return merged ? merged : std::make_shared<MemoryKey>();
}

} // namespace

Roots combineLayers(std::vector<Layer> layers) {
    // This also skips the claim check, which has nothing to compare a single layer with.
    if (layers.size() == 1 && layers.front().hasOwnViews)
        return layers.front().roots;
    checkClaims(layers);

    Roots roots;
    for (Root root :
         {Root::CurrentUser, Root::LocalMachine, Root::Users, Root::PerformanceData, Root::DynData})
        rootOf(roots, root) = rootOver(layers, root, nullptr);

    const std::shared_ptr<Key> machine = rootOf(roots, Root::LocalMachine);
    const std::shared_ptr<Key> user = rootOf(roots, Root::CurrentUser);
    // The lambda holds the two merged roots by shared pointer, so the lookup can run long after
    // this function has returned.
    auto classes = std::make_shared<DeferredKey>([machine, user] {
        return MergedKey::over({findKeyPath(machine, ClassesPath), findKeyPath(user, ClassesPath)},
                               MergedValues::Top);
    });
    auto config = std::make_shared<DeferredKey>(
        [machine] { return findKeyPath(machine, CurrentConfigPath); });
    rootOf(roots, Root::ClassesRoot) = rootOver(layers, Root::ClassesRoot, std::move(classes));
    rootOf(roots, Root::CurrentConfig) = rootOver(layers, Root::CurrentConfig, std::move(config));
    return roots;
}

} // namespace quernix
