#pragma once

#include <QString>

namespace quernix::bench {

// Writes into `dir` a Windows installation whose SOFTWARE hive holds `bulkKeys` vendor keys of four
// values each (and a class for every tenth), the other machine hives, and two users, alice and
// bob, whose NTUSER.DAT holds a tenth as many keys; the hives are written by hivex.
void writeBenchInstallation(const QString& dir, int bulkKeys);

} // namespace quernix::bench
