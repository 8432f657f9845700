/*
 * Keeps subkeys sorted with letter case ignored, so a binary search finds them, and values
 * unsorted, found by a scan. The subkey methods start from lowerBound, which gives the place where
 * a name is or belongs; sameName then tells which of the two it is, and inserting at that place
 * keeps the order.
 */
#include "registry/model/memory_key.h"

#include "registry/model/name_search.h"

#include <algorithm>

namespace quernix {

std::vector<MemoryKey::Entry>::iterator MemoryKey::lowerBound(QStringView name) {
    // Readers mostly add names in order, so look at the end first.
    if (subkeys_.empty() || compareFolded(subkeys_.back().name, name) < 0)
        return subkeys_.end();
    // With "A" and "C" held, "b" does not sort after the last name, so the search runs and gives
    // index 1.
    return subkeys_.begin() +
           std::ptrdiff_t(lowerBoundName(subkeys_.size(), name, [&](std::size_t i) {
               return QStringView(subkeys_[i].name);
           }));
}

std::optional<std::size_t> MemoryKey::findSubkey(QStringView name) {
    const auto it = lowerBound(name);
    if (it == subkeys_.end() || !sameName(it->name, name))
        return std::nullopt;
    return static_cast<std::size_t>(it - subkeys_.begin());
}

std::shared_ptr<MemoryKey> MemoryKey::child(const QString& name) {
    auto it = lowerBound(name);
    // An existing subkey keeps its spelling: asking for "SOFTWARE" finds "Software" and leaves
    // that name as it is.
    if (it != subkeys_.end() && sameName(it->name, name))
        return std::dynamic_pointer_cast<MemoryKey>(it->key);
    auto key = std::make_shared<MemoryKey>();
    subkeys_.insert(it, Entry{name, key});
    return key;
}

void MemoryKey::mount(const QString& name, std::shared_ptr<Key> key) {
    auto it = lowerBound(name);
    // The whole entry is replaced, so here the new spelling of the name wins, unlike in child().
    if (it != subkeys_.end() && sameName(it->name, name))
        *it = Entry{name, std::move(key)};
    else
        subkeys_.insert(it, Entry{name, std::move(key)});
}

bool MemoryKey::removeSubkey(QStringView name) {
    auto it = lowerBound(name);
    if (it == subkeys_.end() || !sameName(it->name, name))
        return false;
    subkeys_.erase(it);
    return true;
}

std::optional<std::size_t> MemoryKey::findValue(QStringView name) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const Value& v) { return sameName(v.name, name); });
    if (it == values_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - values_.begin());
}

void MemoryKey::setValue(Value value) {
    // A replaced value takes the new spelling, type and data but keeps its index.
    if (auto index = findValue(value.name))
        values_[*index] = std::move(value);
    else
        values_.push_back(std::move(value));
}

bool MemoryKey::removeValue(QStringView name) {
    auto index = findValue(name);
    if (!index)
        return false;
    // The values behind it move down by one, so indexes found earlier no longer fit them.
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

} // namespace quernix
