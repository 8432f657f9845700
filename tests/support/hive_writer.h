#pragma once

#include "registry/model/key.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

namespace quernix::testing {

// A key to write: its name, subkeys and values.
struct TreeKey {
    QString name;
    std::vector<TreeKey> subkeys;
    std::vector<Value> values;
};

// Where the writer put each record, as cell offsets, so that tests can damage one of them.
struct ValueCells {
    std::uint32_t vk = 0;
    std::uint32_t data = 0; // the data cell, or the "db" cell of big data; 0 when resident
};
struct KeyCells {
    std::uint32_t nk = 0;
    std::uint32_t subkeyList = 0;      // the "lh" leaf, or the "ri" index root
    std::vector<std::uint32_t> leaves; // the leaves under an index root
    std::uint32_t valueList = 0;
    std::vector<ValueCells> values;
    std::uint32_t className = 0; // 0 when none
    std::uint32_t security = 0;  // the "sk" cell, 0 when none
};

struct WrittenHive {
    QByteArray bytes;
    std::map<QString, KeyCells> keys; // by path: "" for the root, "\\a\\b" for b below a
};

// What a key node stores about its key besides names and values.
struct StoredKey {
    std::uint64_t lastWritten = 0;
    QString className;   // none when empty
    QByteArray security; // a self-relative security descriptor; none when empty
};

struct WriteOptions {
    std::uint32_t minorVersion = 5;  // 1.3 keeps big values in one cell, 1.4 on splits them
    std::size_t leafCapacity = 1000; // more subkeys than this go into an index root of leaves
    bool sortSubkeys = true;         // as Windows keeps them; false writes them as given
    QString embeddedName = QStringLiteral("\\??\\C:\\test\\HIVE");
    std::map<QString, StoredKey> stored; // by path, as WrittenHive::keys
    // A self-relative security descriptor that every key without one of its own in `stored`
    // shares, in one "sk" cell, as most keys of a real hive share a few; none when empty.
    QByteArray sharedSecurity;
};

// A small regf writer for tests: a valid hive as Windows lays it out (4 KiB bins, "lh" leaves,
// index roots for long lists, resident and big data), made in memory. Cell offsets it reports
// are relative to the first bin, as in the file.
WrittenHive writeHive(const TreeKey& root, const WriteOptions& options = {});

// Offset in the file of a field of the cell at `cell` (a cell offset).
constexpr std::size_t fieldAt(std::uint32_t cell, std::size_t field) {
    return 4096 + std::size_t(cell) + 4 + field;
}

void putU16(QByteArray& bytes, std::size_t at, std::uint16_t value);
void putU32(QByteArray& bytes, std::size_t at, std::uint32_t value);
// Recomputes the base block checksum after the base block was changed.
void fixChecksum(QByteArray& bytes);

} // namespace quernix::testing
