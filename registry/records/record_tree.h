#pragma once

#include "registry/model/roots.h"
#include "registry/model/warnings.h"
#include "registry/records/record_writer.h"

#include <QString>
#include <cstddef>

namespace quernix::records {

// Writes a record for the key, named by its full path and lying `depth` levels below its root,
// and for each of its values, then the same for every key below it, in the window's order, as
// an export walks them (see walkTree: a link leading back to an ancestor is written once,
// without what lies below, with a warning).
void writeRecordTree(RecordWriter& writer, std::shared_ptr<Key> key, const QString& path,
                     std::size_t depth, const WarningSink& warn);

// The roots in the window's order, a root holding nothing left out.
void writeRecordRoots(RecordWriter& writer, const Roots& roots, const WarningSink& warn);

} // namespace quernix::records
