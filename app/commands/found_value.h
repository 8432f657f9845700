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

// The data as the window renders it: text as it is (a multi-string's strings joined by CR LF), a
// DWORD in hexadecimal, bytes as a hex dump on one line.
QString dataLine(const Value& value);

// The value's name as the window lists it.
QString listedName(const Value& value);

} // namespace quernix
