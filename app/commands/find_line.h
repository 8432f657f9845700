#pragma once

#include <QByteArray>
#include <QStringList>

namespace quernix {

// One match as find prints it, in UTF-8 and ending in LF: its fields joined by TABs, each field
// with a backslash, TAB, CR and LF written as \\, \t, \r and \n, so that every line is one match
// and splits back into the fields exactly as they were.
void appendFindLine(QByteArray& lines, const QStringList& fields);

} // namespace quernix
