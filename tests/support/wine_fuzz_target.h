#pragma once

#include <QByteArray>
#include <QString>

namespace quernix::testing {

// Reads bytes as a Wine registry file twice, whole and split into many small parts read in
// parallel, and walks both through the control; then writes the whole reading's records, exports
// it and reads the export back. Returns what differed, or nothing when both agree (including when
// both refuse the bytes as no Wine registry file) and the export reads back as the tree.
QString readTwiceAndWalk(const QByteArray& bytes);

} // namespace quernix::testing
