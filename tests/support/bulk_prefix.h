#pragma once

#include <QString>

namespace quernix::testing {

// Writes the benchmarks' large system.reg: the fixture's own, then `copies` copies of its keys
// under Software\Bulk\CopyNNN (60 copies make about 117 MB). False when a file cannot be read or
// written.
bool writeBulkSystem(const QString& fixture, const QString& out, int copies);

} // namespace quernix::testing
