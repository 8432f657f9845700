#pragma once

#include <QByteArray>
#include <QStringView>
#include <string>

namespace quernix::records {

// The pieces of text that records are made of, appended to a UTF-8 buffer.

// The text as a JSON string, quotes included: UTF-8, with \" \\ and the control characters
// escaped, and half of a UTF-16 surrogate pair as the escape \udXXX, so nothing is lost.
void appendJsonString(std::string& out, QStringView text);

// The bytes in base64 (RFC 4648, with padding).
void appendBase64(std::string& out, const QByteArray& bytes);

// The text as one field of RFC 4180 CSV: quoted, its quotes doubled, when it holds a comma, a
// quote or a line break. Half of a surrogate pair, which UTF-8 cannot carry, is written as the
// text \udXXX.
void appendCsvField(std::string& out, QStringView text);

// The text in UTF-8, half of a surrogate pair as the text \udXXX.
void appendUtf8(std::string& out, QStringView text);

} // namespace quernix::records
