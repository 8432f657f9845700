#pragma once

#include <cstddef>
#include <cstdint>

// Facts of the regf format that Windows writes its hives in. All fields are little-endian;
// offsets are from the start of the record they belong to. Cell offsets stored in the file are
// relative to the first hive bin, which starts right after the base block.
namespace quernix::hive::regf {

// The base block: the first 4,096 bytes of the file.
namespace base {
constexpr std::size_t Size = 4096;
constexpr std::size_t Signature = 0x00;         // SignatureText
constexpr std::size_t PrimarySequence = 0x04;   // u32, bumped before a write starts
constexpr std::size_t SecondarySequence = 0x08; // u32, set equal once the write is complete
constexpr std::size_t LastWritten = 0x0c;       // u64 FILETIME
constexpr std::size_t MajorVersion = 0x14;      // u32, 1
constexpr std::size_t MinorVersion = 0x18;      // u32, 3 to 6 in hives Windows NT 4 and later write
constexpr std::size_t FileType = 0x1c;          // u32, 0 for a hive, 1 or 6 for a transaction log
constexpr std::size_t RootCell = 0x24;          // u32, cell offset of the root key node
constexpr std::size_t BinsSize = 0x28;          // u32, bytes of hive bins after the base block
constexpr std::size_t FileName = 0x30;          // 64 bytes of UTF-16LE, the tail of the hive's path
constexpr std::size_t FileNameBytes = 64;
constexpr std::size_t Flags = 0x90;     // u32, the transaction manager's state
constexpr std::size_t Checksum = 0x1fc; // u32, XOR of the 127 u32 before it
constexpr std::size_t ChecksummedBytes = 0x1fc;

constexpr char SignatureText[] = "regf";
constexpr std::uint32_t PrimaryFileType = 0;
constexpr std::uint32_t OldestMinorVersion = 3;
constexpr std::uint32_t NewestMinorVersion = 6;
} // namespace base

// Hive bins: 4,096-byte multiples, each starting with a 32-byte header, then cells.
namespace bin {
constexpr std::size_t Alignment = 4096;
constexpr std::size_t HeaderSize = 32;
constexpr std::size_t Signature = 0x00; // SignatureText
constexpr std::size_t Offset = 0x04;    // u32, this bin's own cell offset
constexpr std::size_t Size = 0x08;      // u32
constexpr std::size_t Timestamp = 0x14; // u64, in the first bin: a copy of base::LastWritten
constexpr char SignatureText[] = "hbin";
} // namespace bin

// A cell: an i32 size (negative while allocated, the size field included), then its data. Cells
// start and end on 8-byte boundaries; a freed cell turns positive and merges with free neighbours,
// whose own size fields stay inside it.
namespace cell {
constexpr std::size_t SizeField = 4;
constexpr std::size_t Alignment = 8;
constexpr std::uint32_t Allocated = 0x80000000; // the size field's sign bit
// The reader takes a cell offset that is a multiple of 4, as hivex does, though Windows writes
// only multiples of Alignment.
constexpr std::size_t OffsetAlignment = 4;
constexpr std::uint32_t NoOffset = 0xffffffff;
} // namespace cell

// Key node, "nk".
namespace nk {
constexpr std::size_t Flags = 0x02;       // u16
constexpr std::size_t LastWritten = 0x04; // u64 FILETIME
constexpr std::size_t Parent = 0x10;      // u32 cell offset of the parent's key node
constexpr std::size_t SubkeyCount = 0x14; // u32, stable subkeys
constexpr std::size_t SubkeyList = 0x1c;  // u32 cell offset
constexpr std::size_t ValueCount = 0x24;  // u32
constexpr std::size_t ValueList = 0x28;   // u32 cell offset
constexpr std::size_t Security = 0x2c;    // u32 cell offset of an "sk" record
constexpr std::size_t ClassName = 0x30;   // u32 cell offset of the class name (UTF-16LE)
constexpr std::size_t NameLength = 0x48;  // u16, in bytes
constexpr std::size_t ClassLength = 0x4a; // u16, in bytes
constexpr std::size_t Name = 0x4c;
constexpr std::uint16_t HiveRoot = 0x0004;
constexpr std::uint16_t CompressedName = 0x0020; // name stored one byte per character (Latin-1)
constexpr std::size_t SmallestCell = cell::SizeField + Name; // a key node with an empty name
} // namespace nk

// A value list: ValueCount u32 cell offsets of value keys.
namespace valuelist {
constexpr std::size_t EntrySize = 4;
} // namespace valuelist

// Security record, "sk": one self-relative security descriptor that keys share, counted.
namespace sk {
constexpr std::size_t DescriptorSize = 0x10; // u32
constexpr std::size_t Descriptor = 0x14;
} // namespace sk

// Subkey lists: a two-letter signature, a u16 count, then the entries.
namespace list {
constexpr std::size_t Count = 0x02;
constexpr std::size_t Entries = 0x04;
constexpr std::size_t IndexEntrySize = 4;  // "li" and "ri": u32 cell offset
constexpr std::size_t HashedEntrySize = 8; // "lf" and "lh": u32 cell offset, u32 name hint or hash
} // namespace list

// Value key, "vk".
namespace vk {
constexpr std::size_t NameLength = 0x02; // u16, in bytes
constexpr std::size_t DataSize = 0x04;   // u32, high bit set: data held in the DataOffset field
constexpr std::size_t DataOffset = 0x08; // u32 cell offset, or the data itself
constexpr std::size_t Type = 0x0c;       // u32
constexpr std::size_t Flags = 0x10;      // u16
constexpr std::size_t Name = 0x14;
constexpr std::uint16_t CompressedName = 0x0001;
constexpr std::uint32_t ResidentData = 0x80000000;
constexpr std::uint32_t MaxResidentSize = 4;
} // namespace vk

// Big data, "db" (hives of version 1.4 and later): data longer than one segment is split into
// segments listed by a cell of u32 cell offsets.
namespace db {
constexpr std::size_t SegmentCount = 0x02; // u16
constexpr std::size_t SegmentList = 0x04;  // u32 cell offset
constexpr std::size_t Size = 0x08;
constexpr std::size_t SegmentBytes = 16344; // every segment but the last holds this many bytes
constexpr std::size_t SegmentEntrySize = 4;
} // namespace db

} // namespace quernix::hive::regf
