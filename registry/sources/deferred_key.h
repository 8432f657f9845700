#pragma once

#include "registry/model/key.h"
#include "registry/model/once_done.h"

#include <functional>

namespace quernix {

// A key made when it is first asked anything: views that look keys up through other sources'
// trees wait until the window opens them. An empty key when the maker gives nullptr. Several
// threads may read one key at the same time.
class DeferredKey : public Key {
public:
    explicit DeferredKey(std::function<std::shared_ptr<Key>()> make) : make_(std::move(make)) {}

    std::size_t subkeyCount() override { return key().subkeyCount(); }
    QString subkeyName(std::size_t index) override { return key().subkeyName(index); }
    std::shared_ptr<Key> subkey(std::size_t index) override { return key().subkey(index); }
    std::optional<std::size_t> findSubkey(QStringView name) override {
        return key().findSubkey(name);
    }

    std::size_t valueCount() override { return key().valueCount(); }
    QString valueName(std::size_t index) override { return key().valueName(index); }
    Value value(std::size_t index) override { return key().value(index); }
    std::optional<std::size_t> findValue(QStringView name) override {
        return key().findValue(name);
    }
    KeyIdentity identity() override { return key().identity(); }
    std::optional<std::uint64_t> lastWritten() override { return key().lastWritten(); }
    std::optional<QString> className() override { return key().className(); }
    std::optional<KeySecurity> security() override { return key().security(); }
    QString storedIn() override { return key().storedIn(); }
    bool reachedThroughLink() override { return key().reachedThroughLink(); }

private:
    Key& key();

    std::function<std::shared_ptr<Key>()> make_;
    OnceDone made_;
    std::shared_ptr<Key> key_;
};

} // namespace quernix
