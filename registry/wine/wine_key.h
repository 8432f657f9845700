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
class WineKey : public Key, public std::enable_shared_from_this<WineKey> {
public:
    // `throughLink`: the key is shown where a link leads to it, or below such a key.
    WineKey(std::shared_ptr<WineNamespace> space, Place place, bool throughLink = false)
        : space_(std::move(space)), place_(place), throughLink_(throughLink) {}

    std::size_t subkeyCount() override;
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values().size(); }
    QString valueName(std::size_t index) override { return values()[index].name; }
    Value value(std::size_t index) override { return values()[index]; }
    // Values not yet read are parsed for the visit alone, and not kept; the lines of a key whose
    // bytes cannot hold `sought` are not parsed.
    void visitValues(const std::function<void(const Value&)>& visit,
                     const AsciiFinder* sought) override;

    KeyIdentity identity() override {
        return place_ ? KeyIdentity{place_.tree, place_.node} : Key::identity();
    }
    std::optional<std::uint64_t> lastWritten() override { return facts().lastWritten; }
    std::optional<QString> className() override { return facts().className; }
    QString storedIn() override { return place_ ? place_.tree->fileName() : QString(); }
    bool reachedThroughLink() override { return throughLink_; }

    // The same lines below the key's [key] lines, byte for byte, read as the same values.
    bool sameStoredValues(Key& other) override;

private:
    const std::vector<Value>& values();
    const WineTree::KeyFacts& facts();

    std::shared_ptr<WineNamespace> space_;
    Place place_;
    bool throughLink_;
    OnceDone valuesRead_;
    std::vector<Value> values_;
    OnceDone factsRead_;
    WineTree::KeyFacts facts_;
};

// The key at place as a user sees it: a link shows what it leads to, or nothing.
// `throughLink` as for WineKey; a link key itself makes it so.
std::shared_ptr<Key> makeKey(std::shared_ptr<WineNamespace> space, Place place,
                             bool throughLink = false);

} // namespace quernix::wine::detail
