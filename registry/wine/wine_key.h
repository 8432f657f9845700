#pragma once

#include "registry/model/key.h"
#include "registry/model/once_done.h"
#include "registry/wine/wine_namespace.h"

#include <memory>
#include <optional>
#include <vector>

namespace quernix::wine::detail {

// A key of a Wine registry file. Its values are parsed from the file when first asked for and
// kept while the key is held. Several threads may read one key at the same time.
class WineKey : public Key {
public:
    WineKey(std::shared_ptr<WineNamespace> space, Place place)
        : space_(std::move(space)), place_(place) {}

    std::size_t subkeyCount() override;
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values().size(); }
    QString valueName(std::size_t index) override { return values()[index].name; }
    Value value(std::size_t index) override { return values()[index]; }

    KeyIdentity identity() override {
        return place_ ? KeyIdentity{place_.tree, place_.node} : Key::identity();
    }
    std::optional<std::uint64_t> lastWritten() override { return facts().lastWritten; }
    std::optional<QString> className() override { return facts().className; }
    QString storedIn() override { return place_ ? place_.tree->fileName() : QString(); }

    // The same lines below the key's [key] lines, byte for byte, read as the same values.
    bool sameStoredValues(Key& other) override;

private:
    const std::vector<Value>& values();
    const WineTree::KeyFacts& facts();

    std::shared_ptr<WineNamespace> space_;
    Place place_;
    OnceDone valuesRead_;
    std::vector<Value> values_;
    OnceDone factsRead_;
    WineTree::KeyFacts facts_;
};

// The key at place as a user sees it: a link shows what it leads to, or nothing.
std::shared_ptr<Key> makeKey(const std::shared_ptr<WineNamespace>& space, Place place);

} // namespace quernix::wine::detail
