// The pieces records are made of: JSON strings, CSV fields, base64, type names and decoded data.
#include "registry/records/record_text.h"
#include "registry/records/value_fields.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <gtest/gtest.h>

namespace quernix::records {
namespace {

// The append functions add to a string the caller owns; starting from an empty one shows exactly
// what a single call writes.
std::string json(QStringView text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string csv(QStringView text) {
    std::string out;
    appendCsvField(out, text);
    return out;
}

const QString LoneHigh = QString(QChar(char16_t(0xd800)));
const QString LoneLow = QString(QChar(char16_t(0xdc01)));

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsEveryUnit) {
    EXPECT_EQ(json(u"C:\\Windows"), "\"C:\\\\Windows\"");
    EXPECT_EQ(json(u"say \"hi\"\r\n\t"), "\"say \\\"hi\\\"\\r\\n\\t\"");
    EXPECT_EQ(json(QString(QChar(u'\0')) + QChar(char16_t(0x1f))), "\"\\u0000\\u001f\"");
    EXPECT_EQ(json(u"Ωmega \U0001F600"), "\"\xce\xa9mega \xf0\x9f\x98\x80\"");
    EXPECT_EQ(json(LoneHigh + u"a"_qs + LoneLow), "\"\\ud800a\\udc01\"");
    // A low half before a high one is two halves, not a pair.
    EXPECT_EQ(json(LoneLow + LoneHigh), "\"\\udc01\\ud800\"");
}

// A comma, a quote, a line feed or a carriage return forces quotes, and a quote inside is doubled.
// An empty field stays bare, and a lone surrogate is spelled out as in JSON.
TEST(CsvField, QuotesOnlyWhereNeeded) {
    EXPECT_EQ(csv(u"plain text"), "plain text");
    EXPECT_EQ(csv(u"a,b"), "\"a,b\"");
    EXPECT_EQ(csv(u"say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv(u"two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csv(u"cr\r"), "\"cr\r\"");
    EXPECT_EQ(csv(u""), "");
    EXPECT_EQ(csv(LoneHigh), "\\ud800");
}

TEST(Base64, PadsAsRfc4648Says) {
    // Lengths 0 to 6 meet each remainder of division by three, and so each amount of padding.
    for (const char* text : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\x00\xfe"}) {
        // strlen stops at the NUL in the last case and gives 1; adding 2 brings back the full
        // three bytes.
        const QByteArray bytes(text, qsizetype(std::strlen(text)) + (text[0] == '\xff' ? 2 : 0));
        std::string out;
        appendBase64(out, bytes);
        EXPECT_EQ(out, bytes.toBase64().toStdString()) << text;
    }
}

TEST(TypeName, NamesWindowsTypesAndCodesWithout) {
    EXPECT_EQ(typeName(0), u"REG_NONE"_qs);
    EXPECT_EQ(typeName(7), u"REG_MULTI_SZ"_qs);
    EXPECT_EQ(typeName(11), u"REG_QWORD"_qs);
    // A code without a name is given in lower-case hex without leading zeros, so 12 becomes
    // "REG_0xc".
    EXPECT_EQ(typeName(12), u"REG_0xc"_qs);
    EXPECT_EQ(typeName(0xffff0011), u"REG_0xffff0011"_qs);
}

struct DataCase {
    const char* name;
    Value value;
    // An empty {} means that the data did not decode, which differs from QString() or
    // QStringList(), where it decoded to something empty.
    DecodedData data;
};

class ValueData : public ::testing::TestWithParam<DataCase> {};

TEST_P(ValueData, DecodesOnlyCleanly) {
    EXPECT_EQ(decodeData(GetParam().value), GetParam().data);
}

using testing::utf16;
using testing::utf16z;

// Text may lack its NUL or be followed by more NULs, but other text after the NUL or an odd length
// leaves it undecoded. Numbers need their exact size: 01 02 03 84 is 0x84030201 as a dword and
// 0x01020384 as a big-endian one, while two bytes give nothing. In a multi-string, an empty item
// between two others is kept.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueData,
    ::testing::Values(
        DataCase{"string", {{}, regtype::Sz, utf16z(u"text"_qs)}, u"text"_qs},
        DataCase{"string_without_nul", {{}, regtype::Sz, utf16(u"text"_qs)}, u"text"_qs},
        DataCase{"string_with_nul_padding",
                 {{}, regtype::ExpandSz, utf16z(u"%a%"_qs) + QByteArray(4, 0)},
                 u"%a%"_qs},
        DataCase{
            "string_with_text_after_nul", {{}, regtype::Sz, utf16z(u"a"_qs) + utf16(u"b"_qs)}, {}},
        DataCase{"string_of_odd_length", {{}, regtype::Sz, QByteArray("abc", 3)}, {}},
        DataCase{"empty_string", {{}, regtype::Sz, {}}, QString()},
        DataCase{"multi_string",
                 {{},
                  regtype::MultiSz,
                  utf16z(u"a"_qs) + utf16z(u""_qs) + utf16z(u"b"_qs) + QByteArray(2, 0)},
                 QStringList{u"a"_qs, u""_qs, u"b"_qs}},
        DataCase{"multi_string_without_end",
                 {{}, regtype::MultiSz, utf16(u"a"_qs)},
                 QStringList{u"a"_qs}},
        DataCase{"empty_multi_string", {{}, regtype::MultiSz, QByteArray(2, 0)}, QStringList()},
        DataCase{"dword",
                 {{}, regtype::Dword, QByteArray("\x01\x02\x03\x84", 4)},
                 std::uint64_t(0x84030201)},
        DataCase{"big_endian_dword",
                 {{}, regtype::DwordBigEndian, QByteArray("\x01\x02\x03\x84", 4)},
                 std::uint64_t(0x01020384)},
        DataCase{"short_dword", {{}, regtype::Dword, QByteArray("\x01\x02", 2)}, {}},
        DataCase{"qword",
                 {{}, regtype::Qword, QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff", 8)},
                 std::uint64_t(0xffffffffffffffff)},
        DataCase{"binary", {{}, regtype::Binary, QByteArray("\x01", 1)}, {}},
        DataCase{"unknown_type", {{}, 0x1234, utf16z(u"x"_qs)}, {}}),
    [](const auto& info) { return testing::testName(info.param.name); });

} // namespace
} // namespace quernix::records
