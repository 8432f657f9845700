#include "registry/records/stored_keys.h"

#include "registry/model/tree_walk.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quernix::records {
namespace {

// The identities met, in one table probed linearly: a node-based set spends most of a walk of
// millions of keys allocating, freeing and chasing its nodes.
class IdentitySet {
public:
    // False when the identity was met already.
    bool insert(const KeyIdentity& identity) {
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        return place(identity);
    }

private:
    static std::uint64_t hash(const KeyIdentity& identity) {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(identity.store) ^
                          (identity.node * 0x9E3779B97F4A7C15u);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdu;
        return h ^ (h >> 33);
    }
    // An identity's store is never null, so a null one marks a free slot.
    bool place(const KeyIdentity& identity) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(identity) & mask;; i = (i + 1) & mask) {
            if (!slots_[i].store) {
                slots_[i] = identity;
                ++size_;
                return true;
            }
            if (slots_[i] == identity)
                return false;
        }
    }
    void grow() {
        std::vector<KeyIdentity> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        size_ = 0;
        for (const KeyIdentity& identity : old)
            if (identity.store)
                place(identity);
    }

    std::vector<KeyIdentity> slots_;
    std::size_t size_ = 0;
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
                if (walked.key.reachedThroughLink() ||
                    (!walked.key.storedIn().isEmpty() && !met_.insert(walked.key.identity())))
                    return false;
                visit_(StoredKey{walked.path, walked.name, walked.depth, walked.key, root});
                return true;
            },
            warn_);
    }

private:
    const std::function<void(const StoredKey&)>& visit_;
    const WarningSink& warn_;
    IdentitySet met_;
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
