#pragma once

#include <QStringList>
#include <QStringView>
#include <functional>
#include <string>

namespace quernix {

// find's lines are one match each, in UTF-8 and ending in LF: its fields joined by TABs, each
// field with a backslash, TAB, CR and LF written as \\, \t, \r and \n, so that every line is one
// match and splits back into the fields exactly as they were.

// Appends one field, escaped. A long field goes in pieces of bounded size, `spill` (when given)
// called between them, so that a caller may hand on a line too long to hold whole.
void appendFindField(std::string& line, QStringView field, const std::function<void()>& spill = {});

// Appends the fields before a line's last one, each escaped and followed by its TAB.
void appendLeadingFields(std::string& line, const QStringList& fields);

} // namespace quernix
