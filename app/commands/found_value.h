#pragma once

#include "app/commands/text_pattern.h"
#include "registry/model/key.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace quernix {

// Whether the pattern is found in a value's data, searched as: text as the window shows it
// (multi-strings one per line), a DWORD's decimal and hexadecimal forms, bytes as their hex
// digits, two to a byte, a space between bytes.
bool foundInData(const Value& value, const TextPattern& pattern);

// The data as the window renders it, appended to a line as find's last field: text as it is (a
// multi-string's strings joined by CR LF), a DWORD in hexadecimal, bytes as a hex dump on one
// line. Long data goes in pieces of bounded size, `spill` (when given) called between them.
void appendDataField(std::string& line, const Value& value,
                     const std::function<void()>& spill = {});

// The value's name as the window lists it.
QString listedName(const Value& value);

} // namespace quernix
