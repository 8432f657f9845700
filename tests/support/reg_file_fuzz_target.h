#pragma once

#include <QByteArray>
#include <QString>

namespace quernix::testing {

// Reads bytes as an export and walks every key and every value's data, as the window would,
// without recursion, then writes the tree as an export of our own and reads that back. A
// SourceError (no export at all) is an answer, not a fault. Returns how our export read back
// otherwise, or nothing.
QString readRegFileAndWalk(const QByteArray& bytes);

} // namespace quernix::testing
