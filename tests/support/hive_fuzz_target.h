#pragma once

#include <QByteArray>
#include <QString>

namespace quernix::testing {

// What the hive fuzzer does with one input: opens the bytes as a hive (a refusal is fine), mounts
// its root as HKEY_LOCAL_MACHINE of a control and walks all of it, writes its records (every
// key's stored facts included; for inputs up to 256 KiB), then exports the tree and reads the
// export back. Returns how the export read back otherwise, or nothing.
QString openHiveAndWalk(const QByteArray& bytes);

} // namespace quernix::testing
