#pragma once

#include <QByteArray>

namespace quernix::testing {

// What the hive fuzzer does with one input: opens the bytes as a hive (a refusal is fine), mounts
// its root as HKEY_LOCAL_MACHINE of a control and walks all of it.
void openHiveAndWalk(const QByteArray& bytes);

} // namespace quernix::testing
