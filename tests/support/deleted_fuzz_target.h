#pragma once

#include <QByteArray>
#include <QString>

namespace quernix::testing {

// What the deleted-record fuzzer does with one input: scans the bytes as a hive (a refusal is
// fine), reads the path of every record it reports, and checks that none of them lies in a cell
// the live tree uses and that no path is deeper than two chains of Windows' depth. Returns what
// went wrong, or nothing.
QString scanDeletedAndCheck(const QByteArray& bytes);

} // namespace quernix::testing
