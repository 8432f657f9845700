#pragma once

#include <QString>
#include <optional>

namespace quernix::testing {

// Writes the benchmarks' large system.reg: the fixture's own, then `copies` copies of its keys
// under Software\Bulk\CopyNNN (60 copies make about 117 MB). False when a file cannot be read or
// written.
bool writeBulkSystem(const QString& fixture, const QString& out, int copies);

// The Wine prefix a benchmark builds from: its first argument, else the shared fixture prefix.
// Nothing, after saying so on standard output, when that holds no system.reg.
std::optional<QString> benchmarkPrefix(int argc, char** argv);

} // namespace quernix::testing
