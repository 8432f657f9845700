/*
 * Checks how binary data and numbers are turned into the text the window shows. The table-driven
 * tests compare fixed inputs with exact output, spaces and line breaks included. A further test
 * parses a dump of all 256 byte values back into bytes, so it does not depend on expected text,
 * and another expects a ConversionError for a character that is no byte.
 */
#include "rendering_tests.h"

#include "registry/dispatch/variant.h"
#include "window/rendering/byte_dump.h"
#include "window/rendering/hex_rendering.h"

#include <QTest>

namespace quernix::testing {
namespace {

// n bytes 0, 1, 2, ... as a binary value's text, one ISO-8859-1 character per byte.
QString countingBytes(int n) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(static_cast<char>(i));
    // Latin-1 maps bytes 0 to 255 to the characters with the same codes, so no byte is lost or
    // merged.
    return QString::fromLatin1(bytes);
}

} // namespace

void RenderingTest::byteDump_data() {
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("dump");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("01 AB 20") << QStringLiteral("\x01\xAB ") << QStringLiteral("01 AB 20 ");
    QTest::newRow("1 byte") << countingBytes(1) << QStringLiteral("00 ");
    QTest::newRow("15 bytes") << countingBytes(15)
                              << QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E ");
    QTest::newRow("16 bytes, one row")
        << countingBytes(16) << QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    // The line break comes only when a 17th byte follows; the 16th keeps its space before it, and
    // the dump's end has no break.
    QTest::newRow("17 bytes, second row of one")
        << countingBytes(17)
        << QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n10 ");
    QTest::newRow("32 bytes, two full rows")
        << countingBytes(32)
        << QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
                          "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ");
    QTest::newRow("33 bytes, third row of one")
        << countingBytes(33)
        << QStringLiteral("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
                          "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n"
                          "20 ");
}

void RenderingTest::byteDump() {
    QFETCH(QString, bytes);
    QFETCH(QString, dump);
    QCOMPARE(quernix::byteDump(bytes), dump);
}

void RenderingTest::byteDumpRoundTripsEveryByte() {
    QByteArray all;
    for (int byte = 0; byte < 256; ++byte)
        all.append(static_cast<char>(byte));

    const QString dump = quernix::byteDump(QString::fromLatin1(all));

    const QStringList rows = dump.split(QStringLiteral("\r\n"));
    // 256 bytes at 16 a row give 16 rows, each of 16 * 3 = 48 characters.
    QCOMPARE(rows.size(), 16);
    QByteArray back;
    for (const QString& row : rows) {
        QCOMPARE(row.size(), 48);
        // The space after a row's last byte would otherwise give an empty part.
        for (const QString& digits : row.split(u' ', Qt::SkipEmptyParts)) {
            // toUInt accepts small letters too, so the case is checked apart.
            QCOMPARE(digits, digits.toUpper());
            bool ok = false;
            back.append(static_cast<char>(digits.toUInt(&ok, 16)));
            QVERIFY(ok);
        }
    }
    QCOMPARE(back, all);
}

void RenderingTest::byteDumpRefusesCharactersWithoutByte() {
    // U+20AC lies above U+00FF, so it stands for no single byte.
    QVERIFY_THROWS_EXCEPTION(ConversionError, quernix::byteDump(QStringLiteral("a\u20ACb")));
}

void RenderingTest::hexRendering_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("255") << 255 << "FF";
    QTest::newRow("0x12C") << 0x12C << "12C";
    QTest::newRow("0xFFFFFFFF") << -1 << "FFFFFFFF";
    // Two's complement: -256 is 2^32 - 256, which gives FFFFFF00.
    QTest::newRow("negative") << -256 << "FFFFFF00";
    QTest::newRow("lowest") << std::numeric_limits<int>::min() << "80000000";
    QTest::newRow("0x80000002") << static_cast<int>(0x80000002u) << "80000002";
    QTest::newRow("highest") << 0x7FFFFFFF << "7FFFFFFF";
}

void RenderingTest::hexRendering() {
    QFETCH(int, value);
    QFETCH(QString, shown);
    QCOMPARE(quernix::hexRendering(value), shown);
}

} // namespace quernix::testing
