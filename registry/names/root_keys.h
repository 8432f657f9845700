#pragma once

#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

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

// HKEY_CLASSES_ROOT and HKEY_CURRENT_CONFIG hold no keys of their own. They show the classes
// below HKEY_LOCAL_MACHINE with those below HKEY_CURRENT_USER over them, and the current
// hardware profile below HKEY_LOCAL_MACHINE.
inline constexpr QStringView ClassesPath = u"Software\\Classes";
inline constexpr QStringView CurrentConfigPath =
    u"System\\CurrentControlSet\\Hardware Profiles\\Current";

// The root with this full or short name, letter case ignored as sameName() ignores it.
std::optional<Root> rootNamed(QStringView name);

} // namespace quernix
