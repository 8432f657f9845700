/*
 * Runs the parser for a single value over a table of texts, each with the name, type and bytes it
 * should give or a note that it is malformed. A LineCursor is set on the text and its first line
 * taken; parseValue then gets both that line and the cursor, since a hex value may need further
 * lines. Valid and malformed cases alike must leave the cursor at the end of the text.
 */
#include "registry/wine/wine_syntax.h"
#include "tests/support/registry_views.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

using namespace quernix;
using namespace quernix::wine::detail;
using quernix::testing::utf16z;
using namespace std::string_view_literals;

namespace {

struct ValueCase {
    // Only a view, so the text must outlive the case; the table uses string literals, which do.
    std::string_view line; // one value, perhaps over several lines
    // When false, the fields below are not looked at and the table leaves them empty.
    bool valid;
    QString name;
    std::uint32_t type;
    QByteArray data;
};

// GoogleTest finds this by argument type and prints the text of a failing case instead of the raw
// bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.line;
}

QByteArray bytes(std::string_view raw) {
    // The length is passed along so that zero bytes survive: "\xff\0\0\0"sv gives four bytes,
    // where a plain C string would stop after one.
    return QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
}

class ValueSyntax : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueSyntax, ParsesAsWineDoes) {
    const ValueCase& c = GetParam();
    LineCursor lines(c.line.data(), c.line.data() + c.line.size());
    Line first{};
    ASSERT_TRUE(lines.next(first));
    ParsedValue parsed;
    ASSERT_EQ(parseValue(first, lines, parsed), c.valid);
    // Checked before the early return because it matters most for malformed values: in the last
    // case of the table the fault is on the first line, yet the two continuation lines must be
    // consumed too, or they would be read as lines of their own.
    EXPECT_EQ(lines.position(), c.line.data() + c.line.size()) << "every line of it is consumed";
    if (!c.valid)
        return;
    EXPECT_EQ(QString::fromStdU16String(parsed.name), c.name);
    EXPECT_EQ(parsed.type, c.type);
    EXPECT_EQ(bytes(parsed.data), c.data);
}

const QString A = QStringLiteral("a");

// A dword is stored low byte first, so 000000ff becomes ff 00 00 00; fewer than eight digits are
// accepted, nine are not. Strings gain a terminating zero, even when the text already ends in \0,
// as in the str(7) case. Octal escapes take at most three digits: \1012 is A followed by 2.
// \x12345 is U+1234 followed by 5, and \xg, with no hex digit, leaves xg. A lone byte e9 is not
// valid UTF-8 and is read as U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Data, ValueSyntax,
    ::testing::Values(
        ValueCase{R"("a"="text")", true, A, regtype::Sz, utf16z("text")},
        ValueCase{R"(@="x")", true, QString(), regtype::Sz, utf16z("x")},
        ValueCase{R"("a"="")", true, A, regtype::Sz, utf16z("")},
        ValueCase{R"("a"=str:"x")", true, A, regtype::Sz, utf16z("x")},
        ValueCase{R"("a"=str(2):"%SystemRoot%")", true, A, regtype::ExpandSz,
                  utf16z("%SystemRoot%")},
        ValueCase{R"("a"=str(7):"one\0two\0")", true, A, regtype::MultiSz,
                  utf16z(QStringLiteral("one") + QChar(0) + "two" + QChar(0))},
        ValueCase{R"("a" = "spaced")", true, A, regtype::Sz, utf16z("spaced")},
        ValueCase{R"("a"=dword:000000ff)", true, A, regtype::Dword, bytes("\xff\0\0\0"sv)},
        ValueCase{R"("a"=dword:ffffffff)", true, A, regtype::Dword, bytes("\xff\xff\xff\xff"sv)},
        ValueCase{R"("a"=dword:1)", true, A, regtype::Dword, bytes("\x01\0\0\0"sv)},
        ValueCase{R"("a"=hex:01,02,ff)", true, A, regtype::Binary, bytes("\x01\x02\xff"sv)},
        ValueCase{R"("a"=hex:)", true, A, regtype::Binary, QByteArray()},
        ValueCase{R"("a"=hex(0):)", true, A, regtype::None, QByteArray()},
        ValueCase{R"("a"=hex(b):01,00,00,00,00,00,00,80)", true, A, regtype::Qword,
                  bytes("\x01\0\0\0\0\0\0\x80"sv)},
        ValueCase{R"("a"=hex(ffff1003):2a)", true, A, 0xffff1003u, bytes("\x2a"sv)},
        ValueCase{"\"a\"=hex:01,\\\n  02,\\\r\n  03", true, A, regtype::Binary,
                  bytes("\x01\x02\x03"sv)},
        // Escapes: \\ \" \n \r \t, octal, \x with up to four digits taken greedily.
        ValueCase{R"("a"="\\\"\n\r\t")", true, A, regtype::Sz, utf16z("\\\"\n\r\t")},
        ValueCase{R"("a"="x\0y")", true, A, regtype::Sz,
                  utf16z(QStringLiteral("x") + QChar(0) + "y")},
        ValueCase{R"("a"="\101\1012\7")", true, A, regtype::Sz, utf16z("AA2\a")},
        ValueCase{R"("a"="\x41\xe9t")", true, A, regtype::Sz, utf16z(QStringLiteral("A\u00e9t"))},
        ValueCase{R"("a"="\x00e9\x12345")", true, A, regtype::Sz,
                  utf16z(QStringLiteral("\u00e9\u12345"))},
        ValueCase{R"("a"="\xg")", true, A, regtype::Sz, utf16z("xg")},
        ValueCase{R"("a"="\xd83c\xdf0e")", true, A, regtype::Sz,
                  utf16z(QString::fromUtf8("\xf0\x9f\x8c\x8e"))},
        ValueCase{"\"a\"=\"caf\xc3\xa9 \xf0\x9f\x8c\x8e\"", true, A, regtype::Sz,
                  utf16z(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8c\x8e"))},
        ValueCase{"\"a\"=\"\xe9\"", true, A, regtype::Sz, utf16z(QStringLiteral("\u00e9"))},
        ValueCase{R"("we\"ird\\name"="v")", true, QStringLiteral("we\"ird\\name"), regtype::Sz,
                  utf16z("v")},
        ValueCase{R"("{default}"="v")", true, QStringLiteral("{default}"), regtype::Sz,
                  utf16z("v")},
        // Malformed.
        ValueCase{R"("a"=dword:)", false, {}, 0, {}},
        ValueCase{R"("a"=dword:123456789)", false, {}, 0, {}},
        ValueCase{R"("a"=dword:xyz)", false, {}, 0, {}},
        ValueCase{R"("a"=hex:0g)", false, {}, 0, {}},
        ValueCase{R"("a"=hex(123456789):00)", false, {}, 0, {}},
        ValueCase{R"("a"=hex():00)", false, {}, 0, {}},
        ValueCase{R"("a"=hex(2:00)", false, {}, 0, {}},
        ValueCase{R"("a"="unterminated)", false, {}, 0, {}},
        ValueCase{R"("a"="ends in \)", false, {}, 0, {}}, ValueCase{R"("a=1)", false, {}, 0, {}},
        ValueCase{R"("a")", false, {}, 0, {}}, ValueCase{R"("a"=str(1):"x")", false, {}, 0, {}},
        ValueCase{R"("a"=bogus)", false, {}, 0, {}}, ValueCase{"\"a\"=hex:01,\\", false, {}, 0, {}},
        ValueCase{"\"a\"=hex:zz,\\\n  01,\\\n  02", false, {}, 0, {}}));

} // namespace
