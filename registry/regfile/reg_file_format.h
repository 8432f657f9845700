#pragma once

#include <array>
#include <optional>

// Facts of the registry export format that both its reader and its writer follow.
namespace quernix::regfile::format {

inline constexpr char Regedit4Header[] = "REGEDIT4";
inline constexpr char Version5Header[] = "Windows Registry Editor Version 5.00";

// Data other than "text" after a value's =: DwordPrefix and one to eight hex digits, HexPrefix
// and bytes for regtype::Binary, or TypedHexPrefix, the type in hex digits, TypedHexEnd and
// bytes; the bytes in hex, separated by commas.
inline constexpr char DwordPrefix[] = "dword:";
inline constexpr char HexPrefix[] = "hex:";
inline constexpr char TypedHexPrefix[] = "hex(";
inline constexpr char TypedHexEnd[] = "):";

// Inside quotes a backslash escapes the character after it. Wine's regedit writes a newline as
// \n and a carriage return as \r and reads them back so; any other pair stays as it is.
struct Escape {
    char16_t letter;
    char16_t character;
};
inline constexpr std::array Escapes = {
    Escape{u'\\', u'\\'},
    Escape{u'"', u'"'},
    Escape{u'n', u'\n'},
    Escape{u'r', u'\r'},
};

constexpr std::optional<char16_t> escapedCharacter(char16_t letter) {
    for (const Escape& escape : Escapes)
        if (escape.letter == letter)
            return escape.character;
    return std::nullopt;
}

constexpr std::optional<char16_t> escapeLetter(char16_t character) {
    for (const Escape& escape : Escapes)
        if (escape.character == character)
            return escape.letter;
    return std::nullopt;
}

} // namespace quernix::regfile::format
