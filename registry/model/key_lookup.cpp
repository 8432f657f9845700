/*
 * Finds a key by its path and reads typed values, each time asking a Key for an index by name and
 * then for the item at that index. A missing name or a value of the wrong type gives an empty
 * result, not an error.
 */
#include "registry/model/key_lookup.h"

#include "registry/model/utf16le.h"

#include <QList>
#include <cstring>

namespace quernix {

std::shared_ptr<Key> findKeyPath(std::shared_ptr<Key> key, QAnyStringView path) {
    const QString text = path.toString();
    // Empty parts are skipped, so "\A\\B" leads where "A\B" does and an empty path gives the
    // starting key itself. The names are views into text, which must outlive the loop.
    for (QStringView name : QStringView(text).split(u'\\', Qt::SkipEmptyParts)) {
        if (!key)
            return nullptr;
        const auto index = key->findSubkey(name);
        key = index ? key->subkey(*index) : nullptr;
    }
    return key;
}

std::optional<std::uint32_t> dwordValue(Key& key, QStringView name) {
    const auto index = key.findValue(name);
    if (!index)
        return std::nullopt;
    const Value value = key.value(*index);
    if (value.type != regtype::Dword || value.data.size() != 4)
        return std::nullopt;
    std::uint32_t number;
    // Copied in the machine's byte order: on a little-endian one the bytes 10 00 00 00 give 16.
    std::memcpy(&number, value.data.constData(), 4);
    return number;
}

QString stringValue(Key& key, QStringView name) {
    const auto index = key.findValue(name);
    if (!index)
        return {};
    const Value value = key.value(*index);
    if (value.type != regtype::Sz && value.type != regtype::ExpandSz)
        return {};
    return utf16le::textUpToNul(value.data);
}

} // namespace quernix
