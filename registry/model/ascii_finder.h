#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quernix {

// A piece of printable ASCII, found in raw bytes with ASCII letter case ignored unless asked.
// It lets a source tell from the stored form of its values that they cannot hold what a search
// looks for, without decoding them.
class AsciiFinder {
public:
    // `text` is not empty.
    AsciiFinder(std::string_view text, bool matchCase);
    bool foundIn(const char* begin, const char* end) const;

private:
    std::string text_; // folded unless matchCase
    bool matchCase_;
    std::array<std::uint8_t, 256> fold_{};
    // Boyer-Moore-Horspool: how far the text may move on, by the folded byte under its end.
    std::array<std::size_t, 256> shift_{};
};

} // namespace quernix
