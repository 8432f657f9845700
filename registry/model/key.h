#pragma once

#include "registry/names/value_types.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quernix {

class AsciiFinder;

// A value as the registry stores it: a name, a type and raw bytes (strings in UTF-16LE).
struct Value {
    QString name;
    std::uint32_t type = regtype::None;
    QByteArray data;
};

// A key's security descriptor as a hive stores it: the owner's and the group's SIDs
// ("S-1-5-18") and the whole descriptor in the Security Descriptor Definition Language
// ("O:BAG:SYD:(A;CI;KA;;;SY)").
struct KeySecurity {
    QString owner;
    QString group;
    QString sddl;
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
    // Calls visit with each value in index order, as value() gives it. A source that reads its
    // values lazily may give values whose name and data refer to buffers of its own, valid only
    // during the call: a caller keeps none of them past it, not even a copy, which would share
    // them. So a search need not make a value of its own for each value it only looks at.
    // `sought`, when given, is what the caller looks for in the values' names and in the data of
    // text values, and nowhere else: a source may leave out values that cannot hold it there.
    virtual void visitValues(const std::function<void(const Value&)>& visit,
                             const AsciiFinder* sought);

    virtual KeyIdentity identity() { return {this, 0}; }

    // What a source stores about a key besides its subkeys and values, each read only when
    // asked for: nothing where the source stores none. The last-write time is a FILETIME, in
    // 100 ns units since 1601-01-01 UTC, exactly as stored.
    virtual std::optional<std::uint64_t> lastWritten() { return std::nullopt; }
    virtual std::optional<QString> className() { return std::nullopt; }
    virtual std::optional<KeySecurity> security() { return std::nullopt; }
    // The file the key is stored in, as its source was named; empty for a key no file stores
    // (a mount point, a root made to hold a hive).
    virtual QString storedIn() { return {}; }
    // Whether the key is shown where a link of its source leads to it (or below such a key),
    // not where it is stored.
    virtual bool reachedThroughLink() { return false; }

    // True when this key's values are known to equal other's without reading them: two keys of
    // one kind of source whose stored bytes for their values are the same. False says nothing;
    // the values must then be read to tell.
    virtual bool sameStoredValues(Key& other);
};

} // namespace quernix
