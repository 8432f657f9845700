// find's lines: one match a line, its fields apart, whatever the names and data hold, however
// long, and data rendered as the window renders it.
#include "app/commands/find_line.h"
#include "app/commands/found_value.h"
#include "registry/names/value_types.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace quernix {
namespace {

// The fields of a line read back by a reader of the documented escapes, written apart from the
// writer's.
QStringList readBack(const std::string& line) {
    QStringList fields{QString()};
    const QString text = QString::fromStdString(line);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\t') {
            fields << QString();
        } else if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            fields.back() += next == u't'   ? u'\t'
                             : next == u'r' ? u'\r'
                             : next == u'n' ? u'\n'
                                            : next;
        } else {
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
    std::string line = "before\t";
    appendLeadingFields(line, tested.fields.first(tested.fields.size() - 1));
    appendFindField(line, tested.fields.last());
    EXPECT_EQ(line, std::string("before\t") + tested.line);
    line.erase(0, 7);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), tested.fields.size() - 1);
    EXPECT_EQ(readBack(line), tested.fields);
}

// GoogleTest takes no spaces or punctuation in test names, so the labels go through testName.
INSTANTIATE_TEST_SUITE_P(Cases, FindLine, ::testing::ValuesIn(lineCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// A field escaped by text replacement and converted by Qt, apart from the writer's way.
std::string escapedField(QString field) {
    field.replace(u'\\', u"\\\\"_qs)
        .replace(u'\t', u"\\t"_qs)
        .replace(u'\r', u"\\r"_qs)
        .replace(u'\n', u"\\n"_qs);
    return field.toStdString();
}

// Where two renderings first differ, npos if nowhere: a failure then does not print long ones.
std::size_t firstDifference(const std::string& a, const std::string& b) {
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return inA == a.end() && inB == b.end() ? std::string::npos : std::size_t(inA - a.begin());
}

// What a writer handed a line in pieces writes: each time it spills, what the line holds is
// written and the line emptied, as the output does once it holds much.
struct SpilledLine {
    std::string written;
    std::string line;
    std::size_t mostHeld = 0;
    int spills = 0;

    std::function<void()> spill() {
        return [this] {
            ++spills;
            mostHeld = std::max(mostHeld, line.size());
            written += std::exchange(line, std::string());
        };
    }
    std::string whole() const { return written + line; }
};

// A line handed on in pieces never holds more than this, however long the field.
constexpr std::size_t MostHeld = 256 * 1024;

TEST(FindLine, ALongFieldComesInPiecesThatJoinToTheWhole) {
    // Escapes, non-ASCII, a surrogate pair and halves of one, shifted so that some piece ends at
    // each place in the run.
    QString run = u"\U0001F600a\t\u20AC\\b\r\n"_qs;
    run += QChar(0xD800);
    run += u'c';
    run += QChar(0xDC00);
    for (int shift = 0; shift < run.size(); ++shift) {
        SCOPED_TRACE(shift);
        const QString field = QString(shift, u'x') + run.repeated(30000);
        SpilledLine spilled;
        appendFindField(spilled.line, field, spilled.spill());
        EXPECT_EQ(firstDifference(spilled.whole(), escapedField(field)), std::string::npos);
        EXPECT_GT(spilled.spills, 0);
        EXPECT_LE(spilled.mostHeld, MostHeld);
    }
}

QByteArray countingBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

struct DataCase {
    const char* label;
    Value value;
    std::string field;
};

const QString longText = u"C:\\Program Files\tGr\u00FC\u00DFe\n"_qs.repeated(20000);

const DataCase dataCases[] = {
    {"bytes on one line",
     {u"b"_qs, regtype::Binary, countingBytes(200001)},
     countingBytes(200001).toHex(' ').toUpper().toStdString()},
    {"no bytes", {u"b"_qs, regtype::Binary, {}}, ""},
    {"a DWORD in hexadecimal",
     {u"d"_qs, regtype::Dword, QByteArray("\x78\x56\x34\x12", 4)},
     "12345678"},
    {"a DWORD too short as bytes",
     {u"d"_qs, regtype::Dword, QByteArray("\x01\x02\x03", 3)},
     "01 02 03"},
    {"a long string up to its NUL",
     {u"s"_qs, regtype::Sz, testing::utf16z(longText) + testing::utf16(u"after"_qs)},
     escapedField(longText)},
    {"a multi-string's strings on CR LF",
     {u"m"_qs, regtype::MultiSz, testing::utf16(u"one\0two\0\0"_qs)},
     "one\\r\\ntwo"},
};

class DataField : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataField, RendersTheDataWholeOrInPieces) {
    const DataCase& tested = GetParam();
    std::string line = "K\t";
    appendDataField(line, tested.value);
    EXPECT_EQ(firstDifference(line, "K\t" + tested.field), std::string::npos);

    SpilledLine spilled;
    spilled.line = "K\t";
    appendDataField(spilled.line, tested.value, spilled.spill());
    EXPECT_EQ(firstDifference(spilled.whole(), "K\t" + tested.field), std::string::npos);
    EXPECT_LE(std::max(spilled.mostHeld, spilled.line.size()), MostHeld);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataField, ::testing::ValuesIn(dataCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
