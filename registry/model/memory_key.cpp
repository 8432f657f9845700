#include "registry/model/memory_key.h"

#include "registry/dispatch/names.h"

#include <algorithm>

namespace quernix {

std::vector<MemoryKey::Entry>::iterator MemoryKey::lowerBound(QStringView name) {
    // Readers mostly add names in order, so look at the end first.
    if (subkeys_.empty() ||
        (compareNames(subkeys_.back().name, name) < 0 && !sameName(subkeys_.back().name, name)))
        return subkeys_.end();
    auto it = std::lower_bound(
        subkeys_.begin(), subkeys_.end(), name,
        [](const Entry& entry, QStringView n) { return compareNames(entry.name, n) < 0; });
    // Names that differ only in case sort together; any of them is the match.
    while (it != subkeys_.begin() && sameName(std::prev(it)->name, name))
        --it;
    return it;
}

std::optional<std::size_t> MemoryKey::findSubkey(QStringView name) {
    for (auto it = lowerBound(name); it != subkeys_.end() && sameName(it->name, name); ++it)
        return static_cast<std::size_t>(it - subkeys_.begin());
    return std::nullopt;
}

std::shared_ptr<MemoryKey> MemoryKey::child(const QString& name) {
    auto it = lowerBound(name);
    if (it != subkeys_.end() && sameName(it->name, name))
        return std::dynamic_pointer_cast<MemoryKey>(it->key);
    auto key = std::make_shared<MemoryKey>();
    subkeys_.insert(it, Entry{name, key});
    return key;
}

void MemoryKey::mount(const QString& name, std::shared_ptr<Key> key) {
    auto it = lowerBound(name);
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
    if (auto index = findValue(value.name))
        values_[*index] = std::move(value);
    else
        values_.push_back(std::move(value));
}

bool MemoryKey::removeValue(QStringView name) {
    auto index = findValue(name);
    if (!index)
        return false;
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
}

} // namespace quernix
