#pragma once

#include "tests/support/hive_writer.h"

#include <QString>
#include <cstdint>

namespace quernix::testing {

// Changes to a written hive as Windows makes them when it deletes: the cells are freed (their
// size fields turned positive, free neighbours in the bin merged into one cell whose inner size
// fields stay) and unlinked from their lists; the bytes stay until reused. Paths are as
// WrittenHive::keys names them.

// Deletes the key and everything below it, deepest first: values, their data and lists, the
// subkey lists and key nodes; its entry leaves its parent's subkey list and count.
void deleteKey(WrittenHive& hive, const QString& path);

// Deletes the key's value at `index` in its value list: the value key and its data are freed,
// the later entries move up and the count drops (the last entry stays in the list's cell).
void deleteValue(WrittenHive& hive, const QString& path, std::size_t index);

// Allocates a cell of `bytes` of data at `cell`, 8-byte aligned inside a free cell, for a new
// record that fills its first `written` bytes (all when not given) with 0xee: what lies before
// and after it in the free cell stays free, as a cell each, as Windows leaves a free cell it
// took a record from.
void reuseFreeSpace(WrittenHive& hive, std::uint32_t cell, std::size_t bytes,
                    std::size_t written = std::size_t(-1));

// Stores a last-write time in the key's node.
void stampKey(WrittenHive& hive, const QString& path, std::uint64_t filetime);

// The size field of the cell at `cell`.
std::int32_t cellSize(const WrittenHive& hive, std::uint32_t cell);

} // namespace quernix::testing
