/*
 * Checks how a stored value becomes the type code and the data that the control hands to its
 * client. Each case runs through both valueCode and valueData, so the two must agree on what
 * counts as text, number or bytes.
 */
#include "registry/control/value_data.h"

#include <gtest/gtest.h>

using namespace quernix;

namespace {

// Takes the count of units, not of bytes, so texts can hold NULs or lack a closing one. It copies
// the units in the machine's byte order, which matches registry data on a little-endian machine.
QByteArray utf16(const char16_t* text, std::size_t units) {
    return QByteArray(reinterpret_cast<const char*>(text), static_cast<qsizetype>(units * 2));
}

struct Case {
    const char* what;
    Value value;
    ValueCode code;
    Variant data;
};

class ValueDataTest : public ::testing::TestWithParam<Case> {};

TEST_P(ValueDataTest, MapsToCodeAndData) {
    const Case& c = GetParam();
    EXPECT_EQ(valueCode(c.value), c.code) << c.what;
    EXPECT_EQ(valueData(c.value), c.data) << c.what;
}

// Every byte value once, to show that none is lost or changed on its way into a string.
const QByteArray allBytes = [] {
    QByteArray bytes(256, 0);
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<char>(i);
    return bytes;
}();

// Text ends at its first NUL, and an odd last byte is dropped: 'a', 0, 'b' gives "a". A
// multi-string joins its parts with CR LF. A DWORD is a number only at four bytes: FF FF FF FF
// gives -1, and big-endian 00 00 01 00 gives 256, but two bytes count as raw data. Raw data
// becomes a string with one character per byte, so 0x80 turns into U+0080.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueDataTest,
    ::testing::Values(
        Case{"string up to its NUL",
             {"", regtype::Sz, utf16(u"ab\0zz", 5)},
             ValueCode::Text,
             QString("ab")},
        Case{"string without NUL",
             {"", regtype::ExpandSz, utf16(u"%P%", 3)},
             ValueCode::Text,
             QString("%P%")},
        Case{"odd trailing byte",
             {"", regtype::Sz, QByteArray("a\0b", 3)},
             ValueCode::Text,
             QString("a")},
        Case{"link",
             {"", regtype::Link, utf16(u"\\Registry", 9)},
             ValueCode::Text,
             QString("\\Registry")},
        Case{"multi-string one per line",
             {"", regtype::MultiSz, utf16(u"a\0bc\0\0", 6)},
             ValueCode::Text,
             QString("a\r\nbc")},
        Case{"empty multi-string",
             {"", regtype::MultiSz, utf16(u"\0", 1)},
             ValueCode::Text,
             QString("")},
        Case{"dword",
             {"", regtype::Dword, QByteArray("\xFF\0\0\0", 4)},
             ValueCode::Number,
             std::int32_t(255)},
        Case{"dword all bits",
             {"", regtype::Dword, QByteArray(4, '\xFF')},
             ValueCode::Number,
             std::int32_t(-1)},
        Case{"big-endian dword",
             {"", regtype::DwordBigEndian, QByteArray("\0\0\1\0", 4)},
             ValueCode::Number,
             std::int32_t(256)},
        Case{"dword of another size",
             {"", regtype::Dword, QByteArray("\1\2", 2)},
             ValueCode::Bytes,
             QString::fromLatin1("\1\2")},
        Case{"qword",
             {"", regtype::Qword, QByteArray(8, '\x7F')},
             ValueCode::Bytes,
             QString(8, QChar(0x7F))},
        Case{"binary keeps all 256 bytes",
             {"", regtype::Binary, allBytes},
             ValueCode::Bytes,
             QString::fromLatin1(allBytes)},
        Case{"vendor type",
             {"", 0xffff1003u, QByteArray("\x80", 1)},
             ValueCode::Bytes,
             QString(QChar(0x80))},
        Case{"empty binary", {"", regtype::None, QByteArray()}, ValueCode::Bytes, QString()}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
