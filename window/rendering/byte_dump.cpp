#include "window/rendering/byte_dump.h"

#include "registry/dispatch/variant.h"

namespace quernix {
namespace {

constexpr qsizetype BytesPerRow = 16;

QChar hexDigit(unsigned nibble) {
    return QChar(u"0123456789ABCDEF"[nibble]);
}

// Fills in the digits of a line already spaced out, in QChar or char.
template <typename Char> void writeByteLine(Char* out, QByteArrayView bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out[0] = Char(hexDigit(byte >> 4).unicode());
        out[1] = Char(hexDigit(byte & 0xF).unicode());
        out += 3;
    }
}

unsigned byteOf(const QString& bytes, qsizetype index) {
    const char16_t code = bytes[index].unicode();
    if (code > 0xFF)
        throw ConversionError(
            QStringLiteral("cannot convert character U+%1 at position %2 to a byte")
                .arg(static_cast<unsigned>(code), 4, 16, QChar(u'0'))
                .arg(index + 1)
                .toStdString());
    return code;
}

} // namespace

QString byteLine(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    QString line(bytes.size() * 3 - 1, QChar(u' '));
    writeByteLine(line.data(), bytes);
    return line;
}

void appendByteLine(std::string& line, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    const std::size_t at = line.size();
    line.resize(at + std::size_t(bytes.size()) * 3 - 1, ' ');
    writeByteLine(line.data() + at, bytes);
}

QString byteDump(const QString& bytes) {
    QString dump;
    dump.reserve(bytes.size() * 3 + bytes.size() / BytesPerRow * 2);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The break is written before bytes 16, 32 and so on, so exactly 16 bytes get none.
        if (i > 0 && i % BytesPerRow == 0)
            dump += QStringLiteral("\r\n");
        const unsigned byte = byteOf(bytes, i);
        dump += hexDigit(byte >> 4);
        dump += hexDigit(byte & 0xF);
        dump += QChar(u' ');
    }
    return dump;
}

} // namespace quernix
