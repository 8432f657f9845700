#include "registry/model/key.h"

#include "registry/names/names.h"

namespace quernix {
namespace {

// The first of `count` names in no particular order that is `name`, letter case ignored.
template <typename NameAt>
std::optional<std::size_t> scanNames(std::size_t count, QStringView name, NameAt nameAt) {
    for (std::size_t i = 0; i < count; ++i)
        if (sameName(nameAt(i), name))
            return i;
    return std::nullopt;
}

} // namespace

std::optional<std::size_t> Key::findSubkey(QStringView name) {
    return scanNames(subkeyCount(), name, [this](std::size_t i) { return subkeyName(i); });
}

std::optional<std::size_t> Key::findValue(QStringView name) {
    return scanNames(valueCount(), name, [this](std::size_t i) { return valueName(i); });
}

void Key::visitValues(const std::function<void(const Value&)>& visit, const AsciiFinder*) {
    const std::size_t count = valueCount();
    for (std::size_t i = 0; i < count; ++i)
        visit(value(i));
}

bool Key::sameStoredValues(Key&) {
    return false;
}

} // namespace quernix
