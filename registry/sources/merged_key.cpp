/*
 * Shows several keys as one by keeping lists of where each subkey and value comes from, not copies
 * of their data. The subkey and value lists are each built once, on first use, and an index given
 * to a caller is a position in them. Subkeys are sorted by name and cut into groups of one name,
 * while united values keep the order in which they were first seen. In Top mode no value list is
 * built and the last layer answers directly. Time, class, security and file come from the
 * uppermost layer that a file stores.
 */
#include "registry/sources/merged_key.h"

#include "registry/model/name_search.h"
#include "registry/names/names.h"

#include <QHash>
#include <algorithm>

namespace quernix {

MergedKey::MergedKey(std::vector<std::shared_ptr<Key>> layers, MergedValues values)
    : layers_(std::move(layers)), values_(values) {}

std::shared_ptr<Key> MergedKey::over(std::vector<std::shared_ptr<Key>> layers,
                                     MergedValues values) {
    // Callers may pass nullptr for layers that lack the key. A merged key is made only for two or
    // more, which also meets the need of Top mode for a last layer.
    std::erase(layers, nullptr);
    if (layers.empty())
        return nullptr;
    if (layers.size() == 1)
        return layers.front();
    return std::make_shared<MergedKey>(std::move(layers), values);
}

void MergedKey::listSubkeys() {
    subkeysListed_.ensure([this] { listAllSubkeys(); });
}

void MergedKey::listAllSubkeys() {
    // With A and b in the lower layer and a and C in the upper one, items_ becomes A, a, b, C and
    // groups_ becomes 0, 2, 3, 4: three subkeys, the first spelled "a".
    for (std::uint32_t layer = 0; layer < layers_.size(); ++layer) {
        const std::size_t count = layers_[layer]->subkeyCount();
        for (std::size_t i = 0; i < count; ++i)
            items_.push_back(Item{layers_[layer]->subkeyName(i), layer, i});
    }
    // Names equal but for letter case sort next to each other, so each group is one run.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return compareNames(a.name, b.name) < 0; });
    for (std::size_t i = 0; i < items_.size();) {
        groups_.push_back(i);
        std::size_t end = i + 1;
        while (end < items_.size() && sameName(items_[end].name, items_[i].name))
            ++end;
        // Puts the lowest layer first within the run; subkeyName takes its last item and subkey
        // passes the run on as layers, so both depend on this order.
        std::stable_sort(items_.begin() + static_cast<std::ptrdiff_t>(i),
                         items_.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const Item& a, const Item& b) { return a.layer < b.layer; });
        i = end;
    }
    // The end mark gives the last group its end, and lets a key without subkeys have groups_ of
    // one entry and so a count of 0.
    groups_.push_back(items_.size());
}

std::size_t MergedKey::subkeyCount() {
    listSubkeys();
    return groups_.size() - 1;
}

QString MergedKey::subkeyName(std::size_t index) {
    listSubkeys();
    // The uppermost layer spells the name.
    return items_[groups_[index + 1] - 1].name;
}

std::shared_ptr<Key> MergedKey::subkey(std::size_t index) {
    listSubkeys();
    const std::size_t begin = groups_[index];
    const std::size_t end = groups_[index + 1];
    // With a single holder its own key is returned, so nothing below it is merged or listed.
    if (end - begin == 1)
        return layers_[items_[begin].layer]->subkey(items_[begin].index);
    std::vector<std::shared_ptr<Key>> layers;
    for (std::size_t i = begin; i < end; ++i)
        layers.push_back(layers_[items_[i].layer]->subkey(items_[i].index));
    // Made anew at each call, with the same rule for values, so Top or Union holds all the way
    // down.
    return std::make_shared<MergedKey>(std::move(layers), values_);
}

std::optional<std::size_t> MergedKey::findSubkey(QStringView name) {
    listSubkeys();
    const std::size_t groupCount = groups_.size() - 1;
    return findName(groupCount, name,
                    [&](std::size_t i) { return QStringView(items_[groups_[i]].name); });
}

void MergedKey::listValues() {
    if (values_ != MergedValues::Top)
        valuesListed_.ensure([this] { listAllValues(); });
}

void MergedKey::listAllValues() {
    // Maps a folded name to its slot in layerValues_. An upper layer's value takes over the slot
    // of the lower one: x and y below, Y and z above, give x, Y, z, with the middle one's name and
    // data both from the upper layer.
    QHash<QString, std::size_t> byName;
    for (std::uint32_t layer = 0; layer < layers_.size(); ++layer) {
        const std::size_t count = layers_[layer]->valueCount();
        for (std::size_t i = 0; i < count; ++i) {
            const QString folded = foldedName(layers_[layer]->valueName(i));
            auto it = byName.find(folded);
            if (it != byName.end()) {
                layerValues_[*it] = LayerValue{layer, i};
            } else {
                byName.insert(folded, layerValues_.size());
                layerValues_.push_back(LayerValue{layer, i});
            }
        }
    }
}

std::size_t MergedKey::valueCount() {
    // The index is then the last layer's own, and the other value methods must branch the same way
    // for it to mean the same value.
    if (values_ == MergedValues::Top)
        return layers_.back()->valueCount();
    listValues();
    return layerValues_.size();
}

QString MergedKey::valueName(std::size_t index) {
    if (values_ == MergedValues::Top)
        return layers_.back()->valueName(index);
    listValues();
    return layers_[layerValues_[index].layer]->valueName(layerValues_[index].index);
}

Value MergedKey::value(std::size_t index) {
    if (values_ == MergedValues::Top)
        return layers_.back()->value(index);
    listValues();
    return layers_[layerValues_[index].layer]->value(layerValues_[index].index);
}

std::optional<std::size_t> MergedKey::findValue(QStringView name) {
    if (values_ == MergedValues::Top)
        return layers_.back()->findValue(name);
    return Key::findValue(name);
}

// Goes from the top down past keys with an empty storedIn, such as those made only to hold a
// place. The four methods below all ask here, so their answers belong to one layer. The pointer is
// owned by layers_, and nullptr means that no layer is stored in a file.
Key* MergedKey::stored() {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it)
        if (!(*it)->storedIn().isEmpty())
            return it->get();
    return nullptr;
}

std::optional<std::uint64_t> MergedKey::lastWritten() {
    Key* key = stored();
    return key ? key->lastWritten() : std::nullopt;
}

std::optional<QString> MergedKey::className() {
    Key* key = stored();
    return key ? key->className() : std::nullopt;
}

std::optional<KeySecurity> MergedKey::security() {
    Key* key = stored();
    return key ? key->security() : std::nullopt;
}

QString MergedKey::storedIn() {
    Key* key = stored();
    return key ? key->storedIn() : QString();
}

} // namespace quernix
