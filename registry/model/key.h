#pragma once

#include "registry/names/value_types.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quernix {

// A value as the registry stores it: a name, a type and raw bytes (strings in UTF-16LE).
struct Value {
    QString name;
    std::uint32_t type = regtype::None;
    QByteArray data;
};

// Tells stored keys apart whatever objects stand for them: a link and the key it leads to share
// one. By default each object is a key of its own.
struct KeyIdentity {
    const void* store = nullptr;
    std::uint64_t node = 0;
    bool operator==(const KeyIdentity&) const = default;
};

// One key of a registry source. A key knows its subkeys and values by index; the names a key
// is reached by belong to its parent, so one key can be mounted under another name. Sources may
// read lazily, so the accessors are not const. Indexes must be below the matching count.
class Key {
public:
    virtual ~Key() = default;

    virtual std::size_t subkeyCount() = 0;
    virtual QString subkeyName(std::size_t index) = 0;
    virtual std::shared_ptr<Key> subkey(std::size_t index) = 0;
    // The index of the subkey with this name, letter case ignored. Scans unless a source knows
    // better.
    virtual std::optional<std::size_t> findSubkey(QStringView name);

    virtual std::size_t valueCount() = 0;
    virtual QString valueName(std::size_t index) = 0;
    virtual Value value(std::size_t index) = 0;
    // The index of the value with this name, letter case ignored.
    virtual std::optional<std::size_t> findValue(QStringView name);

    virtual KeyIdentity identity() { return {this, 0}; }

    // True when this key's values are known to equal other's without reading them: two keys of
    // one kind of source whose stored bytes for their values are the same. False says nothing;
    // the values must then be read to tell.
    virtual bool sameStoredValues(Key& other);
};

} // namespace quernix
