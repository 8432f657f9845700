#pragma once

#include <QByteArrayView>
#include <QString>
#include <string>

namespace quernix {

// The bytes of a binary value, given as text of one ISO-8859-1 character per byte, as rows of 16
// bytes: each byte two uppercase hex digits and one space, rows joined by CR LF, no break after
// the last row. A character outside ISO-8859-1 has no byte and raises ConversionError.
QString byteDump(const QString& bytes);

// Bytes on one line as the dump shows them: two uppercase hex digits each, a space between.
QString byteLine(QByteArrayView bytes);
// The same line appended in ASCII.
void appendByteLine(std::string& line, QByteArrayView bytes);

} // namespace quernix
