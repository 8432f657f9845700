#pragma once

#include "registry/wine/wine_tree.h"

#include <QStringList>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quernix::wine::detail {

// A key of one of the namespace's files; no tree when it is none (a link that leads nowhere).
struct Place {
    WineTree* tree = nullptr;
    Ref node = NoRef;
    explicit operator bool() const { return tree != nullptr; }
};

// The registry as Wine lays it out, \Registry\Machine and \Registry\User\..., with each file
// mounted where Wine loads it. Links are followed through it, by several threads at a time.
class WineNamespace {
public:
    // path is below \Registry, e.g. {"Machine"} or {"User", ".Default"}.
    void mount(QStringList path, std::shared_ptr<WineTree> tree);
    // Keeps a tree that no path reaches alive as long as the keys that point into it.
    void keep(std::shared_ptr<WineTree> tree) { unmounted_.push_back(std::move(tree)); }

    // The key at an absolute path such as \Registry\Machine\Software, links followed.
    Place resolve(QStringView path);
    // Where the link key leads: a key that is no link, or nothing for a link that points
    // nowhere or into a loop. Worked out once per link.
    Place linkTarget(WineTree& tree, Ref link);

private:
    struct Mount {
        QStringList path;
        std::shared_ptr<WineTree> tree;
    };
    struct PlaceHash {
        std::size_t operator()(const std::pair<WineTree*, Ref>& key) const {
            return std::hash<const void*>()(key.first) ^ key.second;
        }
    };
    Place walk(QStringList path);
    std::optional<QStringList> linkPath(WineTree& tree, Ref link);

    std::vector<Mount> mounts_;
    std::vector<std::shared_ptr<WineTree>> unmounted_;
    // Guards links_, which lookups fill as they meet links.
    std::mutex linksMutex_;
    std::unordered_map<std::pair<WineTree*, Ref>, Place, PlaceHash> links_;
};

} // namespace quernix::wine::detail
