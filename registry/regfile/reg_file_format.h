#pragma once

#include "registry/model/key.h"

#include <array>
#include <cstddef>
#include <optional>

// Facts of the registry export format that both its reader and its writer follow.
namespace quernix::regfile::format {

inline constexpr char Regedit4Header[] = "REGEDIT4";
inline constexpr char Version5Header[] = "Windows Registry Editor Version 5.00";

// Root names as regedit writes (the full one) and reads them (full or short).
struct RootName {
    const char* name;
    Root root;
};
inline constexpr std::array RootNames = {
    RootName{"HKEY_CLASSES_ROOT", Root::ClassesRoot},
    RootName{"HKCR", Root::ClassesRoot},
    RootName{"HKEY_CURRENT_USER", Root::CurrentUser},
    RootName{"HKCU", Root::CurrentUser},
    RootName{"HKEY_LOCAL_MACHINE", Root::LocalMachine},
    RootName{"HKLM", Root::LocalMachine},
    RootName{"HKEY_USERS", Root::Users},
    RootName{"HKU", Root::Users},
    RootName{"HKEY_PERFORMANCE_DATA", Root::PerformanceData},
    RootName{"HKEY_CURRENT_CONFIG", Root::CurrentConfig},
    RootName{"HKCC", Root::CurrentConfig},
    RootName{"HKEY_DYN_DATA", Root::DynData},
};

// The full name, which comes first among a root's names.
constexpr const char* rootName(Root root) {
    for (const RootName& name : RootNames)
        if (name.root == root)
            return name.name;
    return nullptr;
}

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
