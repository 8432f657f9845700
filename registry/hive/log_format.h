#pragma once

#include <cstddef>
#include <cstdint>

// Facts of the transaction logs Windows keeps beside a hive (HIVE.LOG, HIVE.LOG1, HIVE.LOG2).
// A log starts with a copy of the first sector of the hive's base block (regf::base fields),
// with its file type set to one of the log types below and its checksum recomputed.
namespace quernix::hive::regf::log {

constexpr std::size_t BaseBlockSize = 512; // entries, or the dirty vector, start here
constexpr std::size_t SectorSize = 512;

constexpr std::uint32_t OldFileType = 1; // a dirty vector and dirty sectors (before Windows 8.1)
constexpr std::uint32_t NewFileType = 6; // "HvLE" entries (Windows 8.1 and later)

// The old format: "DIRT", then one bit per 512-byte sector of the hive bins (bit 0 of byte 0
// for the first sector), then, from the next sector boundary on, the dirty sectors in order.
namespace dirty {
constexpr std::size_t Signature = 0x00; // SignatureText
constexpr std::size_t Bitmap = 0x04;
constexpr char SignatureText[] = "DIRT";
} // namespace dirty

// The new format: entries, each starting on a sector boundary.
namespace entry {
constexpr std::size_t Signature = 0x00;  // SignatureText
constexpr std::size_t Size = 0x04;       // u32, of the whole entry
constexpr std::size_t Flags = 0x08;      // u32, the base block's Flags when it was made
constexpr std::size_t Sequence = 0x0c;   // u32, the hive's sequence number once applied
constexpr std::size_t BinsSize = 0x10;   // u32, the hive bins' size when it was made
constexpr std::size_t PageCount = 0x14;  // u32
constexpr std::size_t EntryHash = 0x18;  // u64, Marvin32 of the bytes from PageRefs to the end
constexpr std::size_t HeaderHash = 0x20; // u64, Marvin32 of the first 32 bytes
constexpr std::size_t HeaderHashedBytes = 0x20;
constexpr std::size_t PageRefs = 0x28; // PageCount references, then the pages themselves
constexpr std::size_t PageRefSize = 8; // u32 cell offset of the page, u32 its size
constexpr std::uint64_t HashSeed = 0x82ef4d887a4e55c5; // as the number reads, not as bytes
constexpr char SignatureText[] = "HvLE";
} // namespace entry

} // namespace quernix::hive::regf::log
