#pragma once

#include <QByteArray>

namespace quernix::regfile {

// Reads bytes as an export and walks every key and every value's data, as the window would,
// without recursion. A SourceError (no export at all) is an answer, not a fault.
void exerciseRegFile(const QByteArray& bytes);

} // namespace quernix::regfile
