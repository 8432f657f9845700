#pragma once

#include "registry/model/key.h"
#include "registry/model/once_done.h"

#include <QString>
#include <vector>

namespace quernix {

// A key of a source with other keys mounted under it, as Windows links a hive or a key into
// another: the base's values and subkeys, and the mounted keys in name order, each hiding a
// base subkey of the same name. Several threads may read one key at the same time.
class OverlayKey : public Key {
public:
    struct Mount {
        QString name;
        std::shared_ptr<Key> key;
    };
    OverlayKey(std::shared_ptr<Key> base, std::vector<Mount> mounts);

    std::size_t subkeyCount() override;
    QString subkeyName(std::size_t index) override;
    std::shared_ptr<Key> subkey(std::size_t index) override;
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return base_->valueCount(); }
    QString valueName(std::size_t index) override { return base_->valueName(index); }
    Value value(std::size_t index) override { return base_->value(index); }
    std::optional<std::size_t> findValue(QStringView name) override {
        return base_->findValue(name);
    }
    // The base is the stored key: mounting keys under it changes none of what it stores.
    KeyIdentity identity() override { return base_->identity(); }
    std::optional<std::uint64_t> lastWritten() override { return base_->lastWritten(); }
    std::optional<QString> className() override { return base_->className(); }
    std::optional<KeySecurity> security() override { return base_->security(); }
    QString storedIn() override { return base_->storedIn(); }
    bool reachedThroughLink() override { return base_->reachedThroughLink(); }

private:
    struct Entry {
        QString name;
        // A base subkey's index, or a mount's index with fromMount set.
        std::size_t index;
        bool fromMount;
    };
    void list();
    void listAll();

    std::shared_ptr<Key> base_;
    std::vector<Mount> mounts_;
    OnceDone listed_;
    std::vector<Entry> entries_;
};

// `base` with `key` mounted at `path` below it (names joined by '\\'); keys on the way that base
// lacks are made empty.
std::shared_ptr<Key> mountAt(std::shared_ptr<Key> base, QStringView path, std::shared_ptr<Key> key);

} // namespace quernix
