#pragma once

#include "registry/model/key.h"

#include <QString>
#include <QStringList>

namespace quernix {

// What find searches a value's data as: text as the window shows it (multi-strings one per line),
// a DWORD's decimal and hexadecimal forms, bytes as their hex digits, two to a byte, a space
// between bytes.
QStringList searchedData(const Value& value);

// The data as the window renders it: text as it is (a multi-string's strings joined by CR LF), a
// DWORD in hexadecimal, bytes as a hex dump on one line.
QString dataLine(const Value& value);

// The value's name as the window lists it.
QString listedName(const Value& value);

} // namespace quernix
