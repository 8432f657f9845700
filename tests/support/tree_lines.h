#pragma once

#include "registry/model/roots.h"

#include <QStringList>

namespace quernix::testing {

// Every key below the roots and every value as the window shows them, one line each, with names
// upper-cased as Windows compares them and the lines sorted, so that two registries that
// Windows takes for the same give the same lines: "ROOT\PATH" for a key, "ROOT\PATH : NAME =
// type hex" for a value. Of two values whose names differ only in letter case, the first stands.
QStringList treeLines(const Roots& roots);

} // namespace quernix::testing
