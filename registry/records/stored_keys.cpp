/*
 * Visits stored keys without repeats by remembering the identity of each one met. The set of
 * identities lasts for one walkStoredKeys() call and is shared by its roots, so the first root to
 * reach a key decides the path it is reported under.
 */
#include "registry/records/stored_keys.h"

#include "registry/model/tree_walk.h"

#include <unordered_set>

namespace quernix::records {
namespace {

struct IdentityHash {
    std::size_t operator()(const KeyIdentity& identity) const {
        // The multiplication spreads neighbouring node numbers over the whole hash. Two keys with
        // equal hashes are still told apart by comparing their identities.
        return std::hash<const void*>()(identity.store) ^ (identity.node * 0x9E3779B97F4A7C15u);
    }
};

// Walks from each start, passing over the keys met already and what lies below them.
class StoredKeyWalk {
public:
    StoredKeyWalk(const std::function<void(const StoredKey&)>& visit, const WarningSink& warn)
        : visit_(visit), warn_(warn) {}

    void walk(std::shared_ptr<Key> key, const QString& path, std::size_t depth, Root root) {
        walkTree(
            std::move(key), path, depth,
            [&](const WalkedKey& walked) {
                // A link's target is met where it is stored. Keys no file stores (mount
                // points) have no identity of their own to share.
                if (walked.key.reachedThroughLink() || (!walked.key.storedIn().isEmpty() &&
                                                        !met_.insert(walked.key.identity()).second))
                    return false;
                visit_(StoredKey{walked.path, walked.key, root});
                return true;
            },
            warn_);
    }

private:
    // Only references are held, so both callables must outlive the walk.
    const std::function<void(const StoredKey&)>& visit_;
    const WarningSink& warn_;
    // A key reached through a link is turned away before it is entered here; otherwise its real
    // place, met later, would be passed over.
    std::unordered_set<KeyIdentity, IdentityHash> met_;
};

bool holdsAnything(const std::shared_ptr<Key>& root) {
    return root && (root->subkeyCount() > 0 || root->valueCount() > 0);
}

} // namespace

void walkStoredKeys(const Roots& roots, const std::function<void(const StoredKey&)>& visit,
                    const WarningSink& warn) {
    StoredKeyWalk walk(visit, warn);
    // CurrentUser must stay last: placed before Users, it would claim the keys both show.
    for (const Root root : {Root::LocalMachine, Root::Users, Root::CurrentUser}) {
        const auto& key = roots[static_cast<std::size_t>(root)];
        if (holdsAnything(key))
            walk.walk(key, QLatin1String(rootName(root)), 0, root);
    }
}

void walkStoredKeys(std::shared_ptr<Key> key, const QString& path, std::size_t depth, Root root,
                    const std::function<void(const StoredKey&)>& visit, const WarningSink& warn) {
    StoredKeyWalk(visit, warn).walk(std::move(key), path, depth, root);
}

} // namespace quernix::records
