#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The registry holds text as UTF-16LE, whatever the byte order of the host that reads it.
namespace quernix::utf16le {

// The text of the bytes; an odd trailing byte, half a unit, is dropped.
QString text(QByteArrayView bytes);
// The text before the first NUL unit, or all of it when there is none.
QString textUpToNul(QByteArrayView bytes);
// The text's bytes and then a NUL unit, as a string value holds them.
QByteArray bytesWithNul(QStringView text);

} // namespace quernix::utf16le
