#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quernix {

// The seven predefined roots, in the order of their handles: a root's index is its place in the
// window's list of roots and in RootKey.
enum class Root : int {
    ClassesRoot = 0,
    CurrentUser = 1,
    LocalMachine = 2,
    Users = 3,
    PerformanceData = 4,
    CurrentConfig = 5,
    DynData = 6,
};
constexpr std::size_t RootCount = 7;

// The root the control and the window start at.
constexpr Root StartRoot = Root::LocalMachine;

// A root's full name and the short one regedit also reads (empty where it has none).
struct RootName {
    const char* name;
    const char* shortName;
};
constexpr std::array<RootName, RootCount> RootNames = {{
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_PERFORMANCE_DATA", ""},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
    {"HKEY_DYN_DATA", ""},
}};

constexpr const char* rootName(Root root) {
    return RootNames[static_cast<std::size_t>(root)].name;
}

// A root's own handle; the keys opened below it take the lowest free nonzero multiple of
// KeyHandleStep.
constexpr std::uint32_t rootHandle(std::size_t rootIndex) {
    return 0x80000000u + static_cast<std::uint32_t>(rootIndex);
}
constexpr std::uint32_t KeyHandleStep = 4;

} // namespace quernix
