#pragma once

#include <cstddef>
#include <cstdint>

// Facts of the self-relative security descriptor that a hive's "sk" records hold, as Windows
// lays it out: little-endian fields, offsets from the start of the structure they belong to,
// and the descriptor's offsets relative to its own start (0 for a part it does not hold).
namespace quernix::hive::security {

namespace descriptor {
constexpr std::size_t Revision = 0x00; // u8, 1
constexpr std::size_t Control = 0x02;  // u16
constexpr std::size_t Owner = 0x04;    // u32 offset of a SID
constexpr std::size_t Group = 0x08;    // u32 offset of a SID
constexpr std::size_t Sacl = 0x0c;     // u32 offset of an ACL
constexpr std::size_t Dacl = 0x10;     // u32 offset of an ACL
constexpr std::size_t HeaderSize = 0x14;
} // namespace descriptor

// The descriptor's control flags that its text form shows.
namespace control {
constexpr std::uint16_t DaclPresent = 0x0004;
constexpr std::uint16_t SaclPresent = 0x0010;
constexpr std::uint16_t DaclAutoInheritRequested = 0x0100;
constexpr std::uint16_t SaclAutoInheritRequested = 0x0200;
constexpr std::uint16_t DaclAutoInherited = 0x0400;
constexpr std::uint16_t SaclAutoInherited = 0x0800;
constexpr std::uint16_t DaclProtected = 0x1000;
constexpr std::uint16_t SaclProtected = 0x2000;
} // namespace control

// A SID: revision 1, a count of sub-authorities, a 48-bit big-endian identifier authority,
// then the sub-authorities as u32.
namespace sid {
constexpr std::size_t Revision = 0x00;          // u8
constexpr std::size_t SubAuthorityCount = 0x01; // u8
constexpr std::size_t Authority = 0x02;         // 6 bytes, big-endian
constexpr std::size_t SubAuthorities = 0x08;    // u32 each
constexpr std::size_t MaxSubAuthorities = 15;
} // namespace sid

// An ACL: a header, then its entries (ACEs) one after another.
namespace acl {
constexpr std::size_t Size = 0x02;  // u16, header and entries
constexpr std::size_t Count = 0x04; // u16
constexpr std::size_t HeaderSize = 0x08;
} // namespace acl

// An ACE: a type, flags and its own size, then an access mask; object ACEs then carry a u32 of
// flags saying which of two GUIDs follow; the SID comes last.
namespace ace {
constexpr std::size_t Type = 0x00;  // u8
constexpr std::size_t Flags = 0x01; // u8
constexpr std::size_t Size = 0x02;  // u16, the whole entry
constexpr std::size_t Mask = 0x04;  // u32
constexpr std::size_t Body = 0x08;  // the SID, or an object ACE's flags and GUIDs
constexpr std::size_t GuidSize = 16;
constexpr std::uint32_t ObjectTypePresent = 0x1;
constexpr std::uint32_t InheritedObjectTypePresent = 0x2;
} // namespace ace

} // namespace quernix::hive::security
