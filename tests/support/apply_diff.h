#pragma once

#include "registry/model/roots.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quernix::testing {

// What importing `diff` (a registry export, UTF-16LE with a byte-order mark or UTF-8) over
// `before` (an export in UTF-8) gives, as regedit applies one file after another: the diff's
// lines are read after before's own, through the export reader, whose [-KEY] and "name"=- take
// away what the lines before them made. A line the reader skips is a warning.
struct Applied {
    Roots roots;
    QStringList warnings;
};
Applied applyDiff(const QByteArray& before, const QByteArray& diff);

} // namespace quernix::testing
