#pragma once

#include "registry/model/roots.h"

#include <QString>
#include <cstddef>

namespace quernix::testing {

// Exports the roots in both encodings and reads each export back. Returns what differed, or
// nothing when both read back as the tree the window shows. Trees of more than `maxKeys` keys,
// and trees that no export can hold as they are (writeRoots says which), are not compared.
QString exportRoundTrip(const Roots& roots, std::size_t maxKeys = 20000);

} // namespace quernix::testing
