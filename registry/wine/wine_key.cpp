#include "registry/wine/wine_key.h"

namespace quernix::wine::detail {

std::size_t WineKey::subkeyCount() {
    return place_ ? place_.tree->childCount(place_.node) : 0;
}

QString WineKey::subkeyName(std::size_t index) {
    // A copy of its own: a chunk's keys share each name they spell alike, and threads walking
    // apart would all count references to it.
    const QString& name = place_.tree->name(place_.tree->child(place_.node, index));
    return QString(name.constData(), name.size());
}

std::shared_ptr<Key> WineKey::subkey(std::size_t index) {
    // The subkey holds the namespace through this key, so that threads walking apart count
    // their own keys, not all of them the namespace's one count.
    return makeKey(std::shared_ptr<WineNamespace>(shared_from_this(), space_.get()),
                   Place{place_.tree, place_.tree->child(place_.node, index)}, throughLink_);
}

std::optional<std::size_t> WineKey::findSubkey(QStringView name) {
    if (!place_)
        return std::nullopt;
    return place_.tree->findChild(place_.node, name);
}

bool WineKey::sameStoredValues(Key& other) {
    const auto* that = dynamic_cast<const WineKey*>(&other);
    return that && place_ && that->place_ &&
           place_.tree->sameSections(place_.node, *that->place_.tree, that->place_.node);
}

void WineKey::visitValues(const std::function<void(const Value&)>& visit,
                          const AsciiFinder* sought) {
    if (!valuesRead_.done() && place_) {
        if (!sought || place_.tree->mayHold(place_.node, *sought))
            place_.tree->visitValues(place_.node, visit);
        return;
    }
    for (const Value& value : values())
        visit(value);
}

const std::vector<Value>& WineKey::values() {
    valuesRead_.ensure([this] {
        if (place_)
            values_ = place_.tree->readValues(place_.node);
    });
    return values_;
}

const WineTree::KeyFacts& WineKey::facts() {
    factsRead_.ensure([this] {
        if (place_)
            facts_ = place_.tree->readFacts(place_.node);
    });
    return facts_;
}

std::shared_ptr<Key> makeKey(std::shared_ptr<WineNamespace> space, Place place, bool throughLink) {
    if (place && place.tree->isLink(place.node)) {
        place = space->linkTarget(*place.tree, place.node);
        throughLink = true;
    }
    return std::make_shared<WineKey>(std::move(space), place, throughLink);
}

} // namespace quernix::wine::detail
