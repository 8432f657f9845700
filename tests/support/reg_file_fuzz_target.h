#pragma once

#include <QByteArray>

namespace quernix::testing {

// Reads bytes as an export and walks every key and every value's data, as the window would,
// without recursion. A SourceError (no export at all) is an answer, not a fault.
void readRegFileAndWalk(const QByteArray& bytes);

} // namespace quernix::testing
