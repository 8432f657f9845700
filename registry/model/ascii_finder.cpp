#include "registry/model/ascii_finder.h"

#include <cstring>

namespace quernix {

AsciiFinder::AsciiFinder(std::string_view text, bool matchCase)
    : text_(text), matchCase_(matchCase) {
    for (std::size_t c = 0; c < fold_.size(); ++c)
        fold_[c] = static_cast<std::uint8_t>(!matchCase && c >= 'A' && c <= 'Z' ? c + 32 : c);
    for (char& c : text_)
        c = static_cast<char>(fold_[static_cast<std::uint8_t>(c)]);
    shift_.fill(text_.size());
    for (std::size_t i = 0; i + 1 < text_.size(); ++i)
        shift_[static_cast<std::uint8_t>(text_[i])] = text_.size() - 1 - i;
}

bool AsciiFinder::foundIn(const char* begin, const char* end) const {
    const std::size_t length = text_.size();
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < length)
        return false;
    if (matchCase_)
        return memmem(begin, size, text_.data(), length) != nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(begin);
    const auto last = static_cast<std::uint8_t>(text_.back());
    for (std::size_t at = length - 1; at < size;) {
        const std::uint8_t c = fold_[bytes[at]];
        if (c == last) {
            std::size_t i = 1;
            while (i < length && fold_[bytes[at - i]] == std::uint8_t(text_[length - 1 - i]))
                ++i;
            if (i == length)
                return true;
        }
        at += shift_[c];
    }
    return false;
}

} // namespace quernix
