/*
 * Searches RootNames for a name and turns the matching index into a Root, so the table must keep
 * the order of the enum.
 */
#include "registry/names/root_keys.h"

#include "registry/names/names.h"

#include <cstring>

namespace quernix {
namespace {

bool sameAsAsciiName(QStringView name, const char* ascii) {
    // Equal lengths keep the loop below inside `ascii`.
    if (static_cast<std::size_t>(name.size()) != std::strlen(ascii))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (foldedUnit(name[i].unicode()) != foldedUnit(static_cast<char16_t>(ascii[i])))
            return false;
    return true;
}

} // namespace

std::optional<Root> rootNamed(QStringView name) {
    for (std::size_t i = 0; i < RootCount; ++i) {
        const RootName& root = RootNames[i];
        // Without the first-character test an empty name would match an absent short name.
        if (sameAsAsciiName(name, root.name) ||
            (*root.shortName && sameAsAsciiName(name, root.shortName)))
            return static_cast<Root>(i);
    }
    return std::nullopt;
}

} // namespace quernix
