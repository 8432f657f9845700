// find's lines: one match a line, its fields apart, whatever the names and data hold.
#include "app/commands/find_line.h"
#include "tests/support/test_names.h"

#include <gtest/gtest.h>

namespace quernix {
namespace {

// The fields of a line read back by a reader of the documented escapes, written apart from the
// writer's.
QStringList readBack(const QByteArray& line) {
    // Starting with one empty field makes n TABs give n + 1 fields, so "K\tv\t" ends in an empty
    // third one.
    QStringList fields{QString()};
    const QString text = QString::fromUtf8(line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A raw TAB can only be a separator here, as one inside a field is written as a backslash
        // and t.
        if (c == u'\t') {
            fields << QString();
        } else if (c == u'\\' && i + 1 < text.size()) {
            // Both characters of an escape are taken at once. Two backslashes and a t thus read as
            // a backslash followed by a plain t, not as a TAB.
            const QChar next = text[++i];
            fields.back() += next == u't'   ? u'\t'
                             : next == u'r' ? u'\r'
                             : next == u'n' ? u'\n'
                                            : next;
        } else {
            // A lone backslash at the very end also lands here and is kept as it is.
            fields.back() += c;
        }
    }
    return fields;
}

struct LineCase {
    const char* label;
    QStringList fields;
    const char* line; // without its LF
};

// The expected lines are C++ literals, escaped once more than the output: \t is a real TAB between
// fields, \\t the two characters written for a TAB within one.
const LineCase lineCases[] = {
    {"a key's path", {u"HKEY_CURRENT_USER\\Software"_qs}, "HKEY_CURRENT_USER\\\\Software"},
    {"a value", {u"HKEY_CURRENT_USER\\T"_qs, u"v"_qs, u"x"_qs}, "HKEY_CURRENT_USER\\\\T\tv\tx"},
    {"a TAB in data", {u"K"_qs, u"tab"_qs, u"a\tb"_qs}, "K\ttab\ta\\tb"},
    {"a TAB in a name", {u"K"_qs, u"na\tme"_qs, u"x"_qs}, "K\tna\\tme\tx"},
    {"a backslash before n", {u"K"_qs, u"bsn"_qs, u"C:\\new"_qs}, "K\tbsn\tC:\\\\new"},
    {"a line feed", {u"K"_qs, u"nl"_qs, u"A\nB"_qs}, "K\tnl\tA\\nB"},
    {"a multi-string's CR LF", {u"K"_qs, u"m"_qs, u"one\r\ntwo"_qs}, "K\tm\tone\\r\\ntwo"},
    {"CR and LF in a key name", {u"HKLM\\test\r\nkey"_qs}, "HKLM\\\\test\\r\\nkey"},
    {"a backslash before t", {u"K"_qs, u"v"_qs, u"\\t"_qs}, "K\tv\t\\\\t"},
    {"a trailing backslash", {u"K"_qs, u"v"_qs, u"end\\"_qs}, "K\tv\tend\\\\"},
    {"empty data", {u"K"_qs, u"v"_qs, u""_qs}, "K\tv\t"},
    {"non-ASCII", {u"K\\Grüße"_qs, u"Größe"_qs, u"€"_qs}, "K\\\\Grüße\tGröße\t€"},
};

class FindLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FindLine, EscapesWhatWouldSplitOrJoinLinesAndFields) {
    const LineCase& tested = GetParam();
    // Text already in the buffer shows that the line is appended and what was there is kept.
    QByteArray lines = "before\n";
    appendFindLine(lines, tested.fields);
    EXPECT_EQ(lines.toStdString(), std::string("before\n") + tested.line + "\n");
    // Drops the 7 bytes of "before\n" and the closing LF, leaving the line alone.
    const QByteArray line = lines.mid(7).chopped(1);
    EXPECT_FALSE(line.contains('\n') || line.contains('\r'));
    // Three fields must give exactly two raw TABs, whatever they hold.
    EXPECT_EQ(line.count('\t'), tested.fields.size() - 1);
    // Reading the line back shows that the escapes lose nothing.
    EXPECT_EQ(readBack(line), tested.fields);
}

// GoogleTest takes no spaces or punctuation in test names, so the labels go through testName.
INSTANTIATE_TEST_SUITE_P(Cases, FindLine, ::testing::ValuesIn(lineCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
