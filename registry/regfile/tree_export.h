#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/regfile/reg_writer.h"

#include <QString>
#include <cstddef>

namespace quernix::regfile {

struct WrittenTree {
    std::size_t keys = 0;
    std::size_t values = 0;
};

// Writes the key, named by its full path (root name first) and lying `depth` levels below its root,
// and everything below it down to MaxKeyDepth levels below the root, as the window shows them: keys
// in its order, values in theirs. A link leading back to one of its own ancestors is written once,
// empty; a key whose name cannot stand in a [path] line (see RegWriter::canNameKey) is left out
// with what lies below it, a value whose name cannot be written (RegWriter::canNameValue) on its
// own. Each is warned about, as are two subkeys of one key named alike but for letter case, which
// read back as one. Returns whether the export holds the tree as it is shown, none of these having
// happened. `written`, when given, counts the keys and values written.
bool writeKeyTree(RegWriter& writer, std::shared_ptr<Key> key, const QString& path,
                  std::size_t depth, const WarningSink& warn, WrittenTree* written = nullptr);

// The roots in the window's order, each with everything below it; a root holding nothing is
// left out, as reading the export back shows it empty all the same. Returns the same as
// writeKeyTree, for all of them.
bool writeRoots(RegWriter& writer, const Roots& roots, const WarningSink& warn);

} // namespace quernix::regfile
