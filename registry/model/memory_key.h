#pragma once

#include "registry/model/key.h"

#include <vector>

namespace quernix {

// A key held wholly in memory: subkeys kept in name order (letter case ignored), values in the
// order they were set. Sources that build their tree as they read, and mount points, use it.
class MemoryKey : public Key {
public:
    std::size_t subkeyCount() override { return subkeys_.size(); }
    QString subkeyName(std::size_t index) override { return subkeys_[index].name; }
    std::shared_ptr<Key> subkey(std::size_t index) override { return subkeys_[index].key; }
    std::optional<std::size_t> findSubkey(QStringView name) override;

    std::size_t valueCount() override { return values_.size(); }
    QString valueName(std::size_t index) override { return values_[index].name; }
    Value value(std::size_t index) override { return values_[index]; }
    std::optional<std::size_t> findValue(QStringView name) override;

    // The subkey of that name, made empty when there is none; the same key when it is a
    // MemoryKey, else nullptr (a mounted key of another source cannot be written to).
    std::shared_ptr<MemoryKey> child(const QString& name);
    // Puts a key of any source under this name, replacing a subkey of the same name.
    void mount(const QString& name, std::shared_ptr<Key> key);
    bool removeSubkey(QStringView name);

    // Replaces a value of the same name (letter case ignored) in its place, else appends.
    void setValue(Value value);
    bool removeValue(QStringView name);

private:
    struct Entry {
        QString name;
        std::shared_ptr<Key> key;
    };
    std::vector<Entry>::iterator lowerBound(QStringView name);

    std::vector<Entry> subkeys_;
    std::vector<Value> values_;
};

} // namespace quernix
