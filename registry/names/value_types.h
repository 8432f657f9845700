#pragma once

#include <QStringView>
#include <cstdint>

namespace quernix {

// Registry value types, as Windows numbers them.
namespace regtype {
constexpr std::uint32_t None = 0;
constexpr std::uint32_t Sz = 1;
constexpr std::uint32_t ExpandSz = 2;
constexpr std::uint32_t Binary = 3;
constexpr std::uint32_t Dword = 4;
constexpr std::uint32_t DwordBigEndian = 5;
constexpr std::uint32_t Link = 6;
constexpr std::uint32_t MultiSz = 7;
constexpr std::uint32_t Qword = 11;
} // namespace regtype

// A link key names the key it leads to in its value of this name, of type regtype::Link.
inline constexpr QStringView LinkValueName = u"SymbolicLinkValue";

} // namespace quernix
