#pragma once

#include "app/commands/text_pattern.h"
#include "registry/model/key.h"

#include <QString>
#include <QStringList>

namespace quernix {

// Whether the pattern is found in a value's data, searched as: text as the window shows it
// (multi-strings one per line), a DWORD's decimal and hexadecimal forms, bytes as their hex
// digits, two to a byte, a space between bytes.
bool foundInData(const Value& value, const TextPattern& pattern);

// The data on one line as the window renders it: text as it is, a DWORD in hexadecimal, bytes as
// a hex dump; a line break inside shows as \n.
QString dataLine(const Value& value);

// The value's name as the window lists it.
QString listedName(const Value& value);

} // namespace quernix
