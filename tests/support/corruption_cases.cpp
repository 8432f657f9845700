/*
 * Builds one small valid hive and a table of ways to damage it. Every table entry pairs a lambda
 * that patches a written hive in place with the outcome expected from the reader and the dump
 * lines that must vanish. The lambdas find their targets through the cell offsets writeHive
 * recorded in keys, so the table depends on the exact shape of smallTree. Offsets stored in cells
 * count from the first bin, 4096 bytes into the file; fieldAt turns a cell and a field into a file
 * position.
 */
#include "tests/support/corruption_cases.h"

#include "tests/support/utf16.h"

#include <cstring>

namespace quernix::testing {

namespace {

const QString UnicodeName = QStringLiteral("Ünïcødé™"); // ™ is no Latin-1: stored as UTF-16

// Copies the bytes because a position in the file need not be aligned for a 32-bit read; four
// bytes must follow it.
std::uint32_t u32At(const QByteArray& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

// Overwrites four bytes even where the field has two: 0x4000 at 0x48 sets the name length and also
// zeroes the class length at 0x4a, which is zero in this tree anyway.
void corruptKey(WrittenHive& h, const char* path, std::size_t field, std::uint32_t v) {
    putU32(h.bytes, fieldAt(h.keys.at(QString::fromUtf8(path)).nk, field), v);
}

// Paths as writeKey files them: each level adds a backslash and its name to the parent's path.
const QString Root;
const QString A = QStringLiteral("\\a");
const QString B1 = QStringLiteral("\\b\\b1");
const QString B2 = QStringLiteral("\\b\\b2");
const QString C = QStringLiteral("\\c");
const QString RootV = QStringLiteral(" : v =");
const QString RootBig = QStringLiteral(" : big =");

} // namespace

// The value sizes choose the storage forms: four bytes stay in the value record, the text gets a
// data cell, and 20000 bytes exceed a segment of 16344, so they become two segments of 16344 and
// 3656 bytes behind a list. Changing names, order or sizes changes which cells the mutations hit.
TreeKey smallTree() {
    TreeKey root{QStringLiteral("ROOT"),
                 {},
                 {{QStringLiteral("v"), regtype::Dword, QByteArray("\x01\x00\x00\x00", 4)},
                  {QStringLiteral("big"), regtype::Binary, QByteArray(20000, 'x')}}};
    root.subkeys = {
        {QStringLiteral("a"), {}, {{QStringLiteral("s"), regtype::Sz, utf16z("hello there")}}},
        {QStringLiteral("b"), {{QStringLiteral("b1"), {}, {}}, {QStringLiteral("b2"), {}, {}}}, {}},
        {QStringLiteral("c"), {}, {}},
        {UnicodeName, {}, {{QStringLiteral("u"), regtype::Dword, QByteArray(4, '\0')}}},
    };
    return root;
}

WrittenHive smallHive() {
    WriteOptions options;
    options.leafCapacity = 2; // the root's four subkeys go into an index root of two leaves
    return writeHive(smallTree(), options);
}

std::vector<Corruption> corruptions() {
    // Refers to the namespace constant, which outlives this call; a local copy would be gone by
    // the time the returned lambdas use it.
    const auto& unicode = UnicodeName;
    // A positive cell size means free and a negative one used, so 0x60 frees the key's cell, while
    // 0u - 0x20000u claims 128 KiB in a far smaller bin. LeftOut with an empty list demands no
    // missing line: with a count of 50 the four real entries are still there. The offsets past the
    // end are multiples of 8, as cell offsets are, so only their range is wrong.
    return {
        {"file shorter than a base block",
         [](auto& h) { h.bytes.truncate(4095); },
         Outcome::Refused,
         {}},
        {"file of four bytes", [](auto& h) { h.bytes.truncate(4); }, Outcome::Refused, {}},
        {"file shorter than its first bin",
         [](auto& h) { h.bytes.truncate(4096 + 64); },
         Outcome::Refused,
         {}},
        {"no regf signature", [](auto& h) { h.bytes[0] = 'R'; }, Outcome::Refused, {}},
        {"a transaction log",
         [](auto& h) {
             putU32(h.bytes, 0x1c, 6);
             // Repairs the checksum, so the patched field is the only thing wrong with the header.
             fixChecksum(h.bytes);
         },
         Outcome::Refused,
         {}},
        {"format version 1.2",
         [](auto& h) {
             putU32(h.bytes, 0x18, 2);
             fixChecksum(h.bytes);
         },
         Outcome::Refused,
         {}},
        {"root offset past the end",
         [](auto& h) {
             putU32(h.bytes, 0x24, 0x7ffffff8);
             fixChecksum(h.bytes);
         },
         Outcome::Refused,
         {}},
        {"root offset at a value list",
         [](auto& h) {
             putU32(h.bytes, 0x24, h.keys.at(Root).valueList);
             fixChecksum(h.bytes);
         },
         Outcome::Refused,
         {}},
        {"bins size past the end of the file",
         [](auto& h) {
             putU32(h.bytes, 0x28, 0x7fff0000);
             fixChecksum(h.bytes);
         },
         Outcome::Unchanged,
         {}},
        {"cell size runs past its bin",
         [](auto& h) { putU32(h.bytes, 4096 + h.keys.at(A).nk, 0u - 0x20000u); },
         Outcome::LeftOut,
         {A}},
        {"cell size of zero",
         [](auto& h) { putU32(h.bytes, 4096 + h.keys.at(A).nk, 0x80000000); },
         Outcome::LeftOut,
         {A}},
        {"a free cell in a list",
         [](auto& h) { putU32(h.bytes, 4096 + h.keys.at(A).nk, 0x60); },
         Outcome::LeftOut,
         {A}},
        {"value offset past the end",
         [](auto& h) { putU32(h.bytes, fieldAt(h.keys.at(Root).valueList, 0), 0x7ffffff0); },
         Outcome::LeftOut,
         {RootV}},
        {"value offset inside a bin header",
         [](auto& h) { putU32(h.bytes, fieldAt(h.keys.at(Root).valueList, 0), 4096 + 8); },
         Outcome::LeftOut,
         {RootV}},
        {"subkey list offset past the end",
         [](auto& h) { corruptKey(h, "\\b", 0x1c, 0x7ffffff0); },
         Outcome::LeftOut,
         {B1, B2}},
        {"subkey count larger than its list",
         [](auto& h) { corruptKey(h, "", 0x14, 50); },
         Outcome::LeftOut,
         {}},
        {"leaf count larger than its cell",
         [](auto& h) {
             // The two children of b fit one leaf, so its list is that leaf. The cell has 20 bytes
             // of data for two entries; 900 would need 4 + 900 * 8 = 7204.
             putU16(h.bytes, fieldAt(h.keys.at(QStringLiteral("\\b")).subkeyList, 2), 900);
         },
         Outcome::LeftOut,
         {}},
        {"value count larger than its list",
         [](auto& h) { corruptKey(h, "", 0x24, 1000000); },
         Outcome::LeftOut,
         {}},
        {"index root nested in an index root",
         [](auto& h) {
             const auto& root = h.keys.at(Root);
             // Turns the second leaf's signature lh into ri. That leaf holds the last two subkeys,
             // so the first two stay.
             h.bytes[qsizetype(fieldAt(root.leaves[1], 0))] = 'r';
             h.bytes[qsizetype(fieldAt(root.leaves[1], 1))] = 'i';
         },
         Outcome::LeftOut,
         {C, QStringLiteral("\\") + UnicodeName}},
        {"index root that points to itself",
         [](auto& h) {
             const auto& root = h.keys.at(Root);
             // Index root entries take four bytes after a header of four, so this is entry 1, the
             // second leaf.
             putU32(h.bytes, fieldAt(root.subkeyList, 4 + 4), root.subkeyList);
         },
         Outcome::LeftOut,
         {C, QStringLiteral("\\") + UnicodeName}},
        {"leaf that points to itself",
         [](auto& h) {
             const auto& b = h.keys.at(QStringLiteral("\\b"));
             putU32(h.bytes, fieldAt(b.subkeyList, 4), b.subkeyList);
         },
         Outcome::LeftOut,
         {B1}},
        {"key that lists itself",
         [](auto& h) {
             const auto& b = h.keys.at(QStringLiteral("\\b"));
             putU32(h.bytes, fieldAt(b.subkeyList, 4), b.nk);
         },
         Outcome::LeftOut,
         {B1}},
        {"list that reaches back to the root",
         [](auto& h) {
             const auto& b = h.keys.at(QStringLiteral("\\b"));
             // Leaf entries take eight bytes, offset and hash, so 4 + 8 is the offset of entry 1,
             // b2.
             putU32(h.bytes, fieldAt(b.subkeyList, 4 + 8), h.keys.at(Root).nk);
         },
         Outcome::LeftOut,
         {B2}},
        {"key listed twice",
         [](auto& h) {
             const auto& b = h.keys.at(QStringLiteral("\\b"));
             // b2 is lost because b1's offset replaces its own; b1 is still reached through entry
             // 0.
             putU32(h.bytes, fieldAt(b.subkeyList, 4 + 8),
                    u32At(h.bytes, fieldAt(b.subkeyList, 4)));
         },
         Outcome::LeftOut,
         {B2}},
        {"key that is its own parent",
         [](auto& h) { corruptKey(h, "\\b", 0x10, h.keys.at(QStringLiteral("\\b")).nk); },
         Outcome::Unchanged,
         {}},
        {"key name running past its cell",
         [](auto& h) { corruptKey(h, "\\a", 0x48, 0x4000); },
         Outcome::LeftOut,
         {A}},
        {"truncated UTF-16 name",
         [&](auto& h) {
             // 0x101 is 257 bytes, against 16 for the eight stored units, and runs past the cell.
             putU16(h.bytes, fieldAt(h.keys.at(QStringLiteral("\\") + unicode).nk, 0x48), 0x101);
         },
         Outcome::LeftOut,
         {QStringLiteral("\\") + unicode}},
        {"UTF-16 name of odd length",
         [&](auto& h) {
             // Three bytes lie within the cell but make one and a half UTF-16 units.
             putU16(h.bytes, fieldAt(h.keys.at(QStringLiteral("\\") + unicode).nk, 0x48), 3);
         },
         Outcome::LeftOut,
         {QStringLiteral("\\") + unicode}},
        {"not a key node in a leaf",
         [](auto& h) {
             const auto& b = h.keys.at(QStringLiteral("\\b"));
             putU32(h.bytes, fieldAt(b.subkeyList, 4), h.keys.at(Root).valueList);
         },
         Outcome::LeftOut,
         {B1}},
        {"resident data longer than four bytes",
         [](auto& h) { putU32(h.bytes, fieldAt(h.keys.at(Root).values[0].vk, 4), 0x80000009); },
         Outcome::LeftOut,
         {RootV}},
        {"data longer than its cell",
         [](auto& h) { putU32(h.bytes, fieldAt(h.keys.at(A).values[0].vk, 4), 0x1000); },
         Outcome::LeftOut,
         {A + QStringLiteral(" : s")}},
        {"big data whose segment list is short",
         [](auto& h) { putU16(h.bytes, fieldAt(h.keys.at(Root).values[1].data, 2), 1); },
         Outcome::LeftOut,
         {RootBig}},
        {"big data with more segments than its list holds",
         [](auto& h) { putU16(h.bytes, fieldAt(h.keys.at(Root).values[1].data, 2), 60000); },
         Outcome::LeftOut,
         {RootBig}},
        {"big data segment offset past the end",
         [](auto& h) {
             const std::uint32_t list = u32At(h.bytes, fieldAt(h.keys.at(Root).values[1].data, 4));
             putU32(h.bytes, fieldAt(list, 4), 0x7ffffff0);
         },
         Outcome::LeftOut,
         {RootBig}},
        {"damaged bin header",
         [](auto& h) {
             // The first segment of the big value opens a bin of its own.
             const std::uint32_t list = u32At(h.bytes, fieldAt(h.keys.at(Root).values[1].data, 4));
             const std::uint32_t segment = u32At(h.bytes, fieldAt(list, 0));
             // The bin's first cell follows its 32-byte header, so 32 bytes back from the cell is
             // the h of hbin; 4096 skips the base block.
             h.bytes[qsizetype(4096 + segment - 32)] = 'X';
         },
         Outcome::LeftOut,
         {RootBig}},
    };
}

} // namespace quernix::testing
