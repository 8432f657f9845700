/*
 * Checks the text that RegWriter and writeKeyTree put out, and how the sinks beneath them behave
 * when output fails or is abandoned. Most tests gather an export in a memory sink, then compare it
 * with literal text or pass it to readBytes and look up the keys and values that come back. Where
 * a writer is driven by hand the order is the same: header() first, then keys with their values or
 * removals after them, then finish() before the bytes are looked at. The tables of values, depths
 * and failures feed parameterized suites, and the line table serves both the exact-text and the
 * round-trip suite. The last tests leave the format aside and check that AtomicFile replaces its
 * target on commit or not at all.
 */
#include "app/commands/atomic_file.h"
#include "registry/model/memory_key.h"
#include "registry/names/limits.h"
#include "registry/regfile/reg_file.h"
#include "registry/regfile/reg_writer.h"
#include "registry/regfile/tree_export.h"
#include "tests/support/registry_views.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quernix::regfile {
namespace {

using testing::utf16;
using testing::utf16z;

// Gathers the pieces in the order they arrive, so a test sees one run of bytes however the writer
// splits its output over calls.
class StringSink : public OutputSink {
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

// Takes ints because a braced list of char would refuse 0x80 or 0xff as narrowing where char is
// signed; the cast puts the byte in place. Each number must therefore lie within 0 to 255.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Read as little-endian UTF-16 the bytes make 128 units, from 0x0100 (00 01) to 0xfffe (fe ff).
// The last one is no NUL, so under a text type this data counts as unterminated.
QByteArray every256Bytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// The export of one key holding the values, in the encoding.
QByteArray exportOf(const std::vector<Value>& values, ExportEncoding encoding) {
    StringSink sink;
    RegWriter writer(sink, encoding);
    writer.header();
    writer.key(u"HKEY_LOCAL_MACHINE\\Q");
    for (const Value& value : values)
        writer.value(value);
    // The sink is read after finish(), as the writer may hold bytes back until then.
    writer.finish();
    return sink.bytes;
}

// Labels hold spaces and hyphens, which GoogleTest does not take in a test name, so they go
// through testName. Two cases in one instantiation need labels that still differ afterwards.
template <class Case> std::string labelOf(const ::testing::TestParamInfo<Case>& info) {
    return testing::testName(info.param.label);
}

QString utf8Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

// One value with the exact text expected for it. The text is compared in UTF-8 here;
// lineRoundTrips() takes the same values through both encodings.
struct LineCase {
    const char* label;
    Value value;
    // The value's line (or lines, LF between them) in UTF-8.
    const char* line;
};

// Text is quoted when its one NUL is at the end and it holds no line break; otherwise the raw
// bytes go out as hex(1). A dword needs exactly four bytes: 01 ff 00 80, lowest first, gives
// 8000ff01, while three bytes fall back to hex(4). Plain binary is the type whose hex carries no
// number. In the wrapped case both full lines have 77 characters before the backslash: 8 + 23 * 3
// for the first and 2 + 25 * 3 for the next. A first byte stays on the name's line even when the
// name alone is longer than that.
const LineCase lineCases[] = {
    {"text", {"Name", regtype::Sz, utf16z("Hello")}, R"("Name"="Hello")"},
    {"escapes", {"a\\\"b", regtype::Sz, utf16z("C:\\dir \"x\"")}, R"("a\\\"b"="C:\\dir \"x\"")"},
    {"unnamed", {"", regtype::Sz, utf16z("d")}, R"(@="d")"},
    {"empty text", {"e", regtype::Sz, QByteArray(2, '\0')}, R"("e"="")"},
    {"line break in a name", {"a\nb\r", regtype::Sz, utf16z("x")}, R"("a\nb\r"="x")"},
    {"text without its NUL", {"t", regtype::Sz, utf16("ab")}, R"("t"=hex(1):61,00,62,00)"},
    {"text of odd length", {"t", regtype::Sz, bytesOf({0x61, 0, 0})}, R"("t"=hex(1):61,00,00)"},
    {"text with a newline",
     {"t", regtype::Sz, utf16z("a\nb")},
     R"("t"=hex(1):61,00,0a,00,62,00,00,00)"},
    {"text with a carriage return", {"t", regtype::Sz, utf16z("\r")}, R"("t"=hex(1):0d,00,00,00)"},
    {"text with a NUL inside",
     {"t", regtype::Sz, bytesOf({0x61, 0, 0, 0, 0x62, 0, 0, 0})},
     R"("t"=hex(1):61,00,00,00,62,00,00,00)"},
    {"empty data of text type", {"t", regtype::Sz, {}}, R"("t"=hex(1):)"},
    {"expandable",
     {"x", regtype::ExpandSz, utf16z("%A%")},
     R"("x"=hex(2):25,00,41,00,25,00,00,00)"},
    {"multi-string",
     {"m", regtype::MultiSz, bytesOf({0x61, 0, 0, 0, 0, 0})},
     R"("m"=hex(7):61,00,00,00,00,00)"},
    {"dword", {"d", regtype::Dword, bytesOf({0x01, 0xff, 0, 0x80})}, R"("d"=dword:8000ff01)"},
    {"short dword", {"d", regtype::Dword, bytesOf({1, 2, 3})}, R"("d"=hex(4):01,02,03)"},
    {"big-endian dword",
     {"d", regtype::DwordBigEndian, bytesOf({0, 0, 0, 1})},
     R"("d"=hex(5):00,00,00,01)"},
    {"qword",
     {"q", regtype::Qword, bytesOf({1, 0, 0, 0, 0, 0, 0, 0x80})},
     R"("q"=hex(b):01,00,00,00,00,00,00,80)"},
    {"none", {"n", regtype::None, bytesOf({0xaa})}, R"("n"=hex(0):aa)"},
    {"vendor type", {"v", 0xffff0012u, {}}, R"("v"=hex(ffff0012):)"},
    {"empty binary", {"b", regtype::Binary, {}}, R"("b"=hex:)"},
    // 23 bytes fill the first line, 25 each continuation line, as regedit wraps them.
    {"long binary",
     {"B", regtype::Binary, QByteArray(50, '\x11')},
     "\"B\"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\n"
     "  11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\\\n"
     "  11,11"},
    {"name longer than a line",
     {QString(80, u'n'), regtype::Binary, bytesOf({1, 2})},
     "\"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\"=hex:"
     "01,\\\n  02"},
};

class ValueLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ValueLine, IsWrittenAsRegeditWritesIt) {
    const LineCase& c = GetParam();
    // The frame is the same for each case: header, blank line, key, the value's line, and a blank
    // line that closes the key. Line ends are a bare LF in UTF-8, unlike the CR LF that the UTF-16
    // layout test expects.
    const QString expected = QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                            "[HKEY_LOCAL_MACHINE\\Q]\n%1\n\n")
                                 .arg(QString::fromUtf8(c.line));
    EXPECT_EQ(utf8Lines(exportOf({c.value}, ExportEncoding::Utf8)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueLine, ::testing::ValuesIn(lineCases), labelOf<LineCase>);

// A value that must read back as it was written, in both encodings.
struct RoundTripCase {
    const char* label;
    Value value;
};

// Data that only survives as hex, or as text in one encoding but not the other.
const RoundTripCase roundTripCases[] = {
    {"every byte value", {"b", regtype::Binary, every256Bytes()}},
    {"every byte value as text type", {"t", regtype::Sz, every256Bytes()}},
    {"outside the plane", {"\U0001F600", regtype::Sz, utf16z("\U0001F600 \u00e9\u4e2d")}},
    {"half a surrogate pair", {"h", regtype::Sz, utf16z(QString(QChar(0xD800)) + "x")}},
    {"a pair at the end", {"p", regtype::Sz, utf16z("x\U0001F600")}},
    {"unknown type", {"u", 0x12345678u, bytesOf({0, 1, 2})}},
    {"non-ASCII name", {"Gr\u00fc\u00dfe", regtype::Dword, bytesOf({1, 0, 0, 0})}},
    // U+FEFF is a character of its own inside a file, not a byte-order mark to drop.
    {"name and text starting with U+FEFF", {"\uFEFFn", regtype::Sz, utf16z("\uFEFFt")}},
};

// The values of the line table, which must read back too.
std::vector<RoundTripCase> lineRoundTrips() {
    // Label and value are kept and the expected text is dropped, so a case added to the line table
    // is tested for reading back without further work.
    std::vector<RoundTripCase> cases;
    for (const LineCase& line : lineCases)
        cases.push_back({line.label, line.value});
    return cases;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes the value alone under HKEY_LOCAL_MACHINE\Q, reads the export back and compares name, type
// and data. The type matters as much as the bytes, since hex(1) and plain hex could carry the same
// data.
TEST_P(RoundTrip, InBothEncodings) {
    const Value& value = GetParam().value;
    for (const auto encoding : {ExportEncoding::Utf16, ExportEncoding::Utf8}) {
        QStringList warnings;
        const auto roots = readBytes(exportOf({value}, encoding), QStringLiteral("t.reg"),
                                     [&](const QString& w) { warnings << w; });
        // A warning fails the test even if the value comes back right: the reader should have
        // nothing to remark on in what the writer wrote.
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
        const auto key = testing::keyAt(roots, Root::LocalMachine, "Q");
        ASSERT_TRUE(key);
        const auto read = testing::valueAt(*key, value.name);
        ASSERT_TRUE(read);
        // Finding the value does not prove its spelling, as a lookup may be looser than an exact
        // comparison.
        EXPECT_EQ(read->name, value.name);
        EXPECT_EQ(read->type, value.type);
        EXPECT_EQ(read->data, value.data);
    }
}

// The prefixes Lines and Cases become part of the test names, so a label may occur in both tables
// without a clash.
INSTANTIATE_TEST_SUITE_P(Lines, RoundTrip, ::testing::ValuesIn(lineRoundTrips()),
                         labelOf<RoundTripCase>);
INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(roundTripCases),
                         labelOf<RoundTripCase>);

TEST(Layout, Utf16HasAMarkAndCrLf) {
    const QByteArray bytes = exportOf({{"a", regtype::Sz, utf16z("b")}}, ExportEncoding::Utf16);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark and counts in 16-bit units. With no mark left to go by,
    // fromUtf16 takes the machine's own byte order, so the check expects a little-endian host.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                            (bytes.size() - 2) / 2);
    EXPECT_EQ(text, QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\Q]\r\n\"a\"=\"b\"\r\n\r\n"));
}

// A removed key is a bracketed line with a minus inside and a block of its own; a removed value is
// its name followed by =-, with @ standing for the unnamed one.
TEST(Layout, RemovalsAndSeveralKeys) {
    StringSink sink;
    RegWriter writer(sink, ExportEncoding::Utf8);
    writer.header();
    writer.removedKey(u"HKEY_CURRENT_USER\\Gone");
    writer.key(u"HKEY_CURRENT_USER\\Kept");
    writer.removedValue(u"old");
    writer.removedValue(u"");
    writer.finish();
    EXPECT_EQ(QString::fromUtf8(sink.bytes),
              QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                             "[-HKEY_CURRENT_USER\\Gone]\n\n"
                             "[HKEY_CURRENT_USER\\Kept]\n\"old\"=-\n@=-\n\n"));
    // In a fresh tree the removals find nothing to remove, and that must not keep the key after
    // them from being read.
    const auto roots = readBytes(sink.bytes, QStringLiteral("t.reg"), {});
    EXPECT_TRUE(testing::keyAt(roots, Root::CurrentUser, "Kept"));
}

TEST(Layout, KeyNamesThatCannotStandInAPath) {
    EXPECT_TRUE(RegWriter::canNameKey(u"Software [x] \u00e9"));
    // A backslash would split the name into two levels and a line break would end the [path] line
    // early. The last view is given its length, 3, because one made from the literal alone would
    // end at the NUL. Brackets and non-ASCII letters, as above, are allowed.
    for (const QStringView name : {QStringView(u""), QStringView(u"a\\b"), QStringView(u"a\nb"),
                                   QStringView(u"a\rb"), QStringView(u"a\0b", 3)})
        EXPECT_FALSE(RegWriter::canNameKey(name)) << name.toString().toStdString();
}

// No escape writes a NUL, and Wine's regedit stops reading a file at one: a name holding one is
// left out with a warning, and nothing after it is lost.
TEST(Layout, NamesHoldingANulAreLeftOutAndWhatFollowsIsKept) {
    // The explicit length keeps the NUL and the b; without it the name would be just "a".
    const QString nulName = QString::fromUtf16(u"a\0b", 3);
    const auto top = std::make_shared<MemoryKey>();
    // One value and one subkey have a NUL in their names, and each has a sound neighbour, so the
    // test can tell leaving out a single item from losing the rest.
    top->setValue({nulName, regtype::Sz, utf16z("lost")});
    top->setValue({QStringLiteral("z"), regtype::Sz, utf16z("kept")});
    top->child(QString::fromUtf16(u"k\0x", 3))->setValue({QStringLiteral("v"), regtype::Sz, {}});
    top->child(QStringLiteral("later"))->setValue({QStringLiteral("w"), regtype::Sz, {}});
    for (const auto encoding : {ExportEncoding::Utf16, ExportEncoding::Utf8}) {
        StringSink sink;
        RegWriter writer(sink, encoding);
        writer.header();
        QStringList warnings;
        WrittenTree written;
        // The result is false because something was left out. The 1 is the depth of the path
        // given, as T lies one level below its root.
        EXPECT_FALSE(writeKeyTree(
            writer, top, QStringLiteral("HKEY_CURRENT_USER\\T"), 1,
            [&](const QString& w) { warnings << w; }, &written));
        writer.finish();
        // The value's warning spells the NUL as a backslash and a zero, while the key's holds the
        // character itself, hence the QChar(0) joined in between two literals.
        EXPECT_EQ(warnings,
                  QStringList({QStringLiteral("HKEY_CURRENT_USER\\T: the value named \"a\\0b\" "
                                              "cannot be written, as an export cannot hold a NUL "
                                              "in a name; left out"),
                               QStringLiteral("HKEY_CURRENT_USER\\T\\k") + QChar(0) +
                                   QStringLiteral("x: a key name holding a backslash, a line "
                                                  "break or a NUL cannot be written; left out "
                                                  "with what lies below")}));
        // What was left out is not counted: the keys are T and later, the values z and w. The
        // value v goes with the key it lies in.
        EXPECT_EQ(written.keys, 2u);
        EXPECT_EQ(written.values, 2u);
        // Decoded before the search, since in UTF-16 the raw bytes of plain ASCII text are half
        // zeros and would look like NULs.
        const QString text =
            encoding == ExportEncoding::Utf8
                ? QString::fromUtf8(sink.bytes)
                : QString::fromUtf16(reinterpret_cast<const char16_t*>(sink.bytes.constData()),
                                     sink.bytes.size() / 2);
        EXPECT_FALSE(text.contains(QChar(0)));
        const Roots roots = readBytes(sink.bytes, QStringLiteral("t.reg"), {});
        const auto read = testing::keyAt(roots, Root::CurrentUser, "T");
        ASSERT_TRUE(read);
        EXPECT_EQ(testing::subkeyNames(*read), QStringList{QStringLiteral("later")});
        ASSERT_EQ(read->valueCount(), 1u);
        EXPECT_EQ(read->valueName(0), QStringLiteral("z"));
    }
}

// The character is the one a byte-order mark is made of, here in the middle of a line. A reader
// that dropped it wherever it occurs would give back a key named just K.
TEST(Layout, KeyNameStartingWithUFeffReadsBack) {
    for (const auto encoding : {ExportEncoding::Utf16, ExportEncoding::Utf8}) {
        StringSink sink;
        RegWriter writer(sink, encoding);
        writer.header();
        writer.key(u"HKEY_LOCAL_MACHINE\\\uFEFFK");
        writer.finish();
        Roots roots = readBytes(sink.bytes, QStringLiteral("t.reg"), {});
        EXPECT_EQ(testing::subkeyNames(*rootOf(roots, Root::LocalMachine)),
                  QStringList{QStringLiteral("\uFEFFK")});
    }
}

// Bytes well beyond one buffer go out in order.
TEST(Layout, LargeExportStreamsWhole) {
    // 20000 values of 256 bytes are 5,120,000 bytes of data; at three characters a byte and two
    // bytes a character that is about 30 MB of UTF-16 text.
    std::vector<Value> values;
    for (int i = 0; i < 20000; ++i)
        values.push_back({QString::number(i), regtype::Binary, every256Bytes()});
    const QByteArray bytes = exportOf(values, ExportEncoding::Utf16);
    const auto roots = readBytes(bytes, QStringLiteral("t.reg"), {});
    const auto key = testing::keyAt(roots, Root::LocalMachine, "Q");
    ASSERT_TRUE(key);
    // The names are distinct numbers, so a lost or garbled stretch shows in the count, and the
    // last value shows that the end arrived whole.
    ASSERT_EQ(key->valueCount(), values.size());
    EXPECT_EQ(testing::valueAt(*key, "19999")->data, every256Bytes());
}

// The key written sits at startDepth and the chain goes on for below more levels, so uncut the
// deepest key would lie at their sum.
struct DepthCase {
    const char* label;
    std::size_t startDepth; // levels below its root of the key written
    std::size_t below;      // levels of keys below it
    qsizetype deepest;      // levels below the root of the deepest key written
};

// Two cases reach 600 levels, as 0 + 600 and 300 + 300, and are cut at 512; the third ends at 300
// + 100 = 400 and is written whole.
const DepthCase depthCases[] = {
    {"a root", 0, 600, 512},
    {"a deep key", 300, 300, 512},
    {"a deep key within the limit", 300, 100, 400},
};

class DepthLimit : public ::testing::TestWithParam<DepthCase> {};

// Keys below 512 levels are left out counted from the root, wherever the export starts.
TEST_P(DepthLimit, CountsFromTheRoot) {
    const DepthCase& c = GetParam();
    const auto top = std::make_shared<MemoryKey>();
    auto key = top;
    for (std::size_t i = 0; i < c.below; ++i)
        key = key->child(QStringLiteral("k"));
    QString path = QStringLiteral("HKEY_LOCAL_MACHINE");
    // The keys above the one exported exist in the path text alone. writeKeyTree is told the depth
    // separately, so the two have to agree.
    for (std::size_t i = 0; i < c.startDepth; ++i)
        path += QStringLiteral("\\k");
    StringSink sink;
    RegWriter writer(sink, ExportEncoding::Utf8);
    QStringList warnings;
    writeKeyTree(writer, top, path, c.startDepth, [&](const QString& w) { warnings << w; });
    writer.finish();
    // Depth is read off the export by counting backslashes in the [path] lines:
    // HKEY_LOCAL_MACHINE\k\k has two and lies two levels down. It works because no name here holds
    // a backslash.
    qsizetype deepest = 0;
    for (const QString& line : QString::fromUtf8(sink.bytes).split(u'\n'))
        if (line.startsWith(u'['))
            deepest = std::max(deepest, line.count(u'\\'));
    EXPECT_EQ(deepest, c.deepest);
    // One warning covers the whole cut branch, not one for each of the 88 keys below the limit. A
    // case ending at exactly 512 with nothing cut would not fit this check, which takes reaching
    // the limit to mean a cut.
    EXPECT_EQ(warnings.size(), c.deepest == qsizetype(MaxKeyDepth) ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthLimit, ::testing::ValuesIn(depthCases), labelOf<DepthCase>);

struct FailureCase {
    const char* label;
    // Opens the output; the writer's bytes must be refused.
    int (*open)();
    // Part of the error's message, beside the output's name.
    const char* reason;
};

// Linux's /dev/full opens like an ordinary file but fails each write with ENOSPC, which gives a
// full disk without filling one.
int openFullDevice() {
    return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
}

// With the read end closed, writing to the other end fails with EPIPE. The caller gets the write
// end and has to close it; -1 means that no pipe could be made.
int openClosedPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    ::close(fds[0]);
    return fds[1];
}

const FailureCase failureCases[] = {
    {"full disk", openFullDevice, "No space left on device"},
    {"closed pipe", openClosedPipe, "the reader closed the pipe"},
};

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailure, IsAnErrorNamingTheOutput) {
    // By default SIGPIPE would end the test program at the first write to the closed pipe, before
    // the error could be seen. The setting holds for the whole process and is not put back.
    std::signal(SIGPIPE, SIG_IGN);
    const int fd = GetParam().open();
    ASSERT_GE(fd, 0);
    DescriptorSink sink(fd, QStringLiteral("out.reg"));
    RegWriter writer(sink, ExportEncoding::Utf16);
    // All three calls stand in the try block because output this short may stay in the writer
    // until finish(), so the error need not come from the first one.
    try {
        writer.header();
        writer.key(u"HKEY_LOCAL_MACHINE\\Q");
        writer.finish();
        ADD_FAILURE() << "no error";
    } catch (const WriteError& error) {
        EXPECT_NE(std::string(error.what()).find("out.reg"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos)
            << error.what();
    }
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure, ::testing::ValuesIn(failureCases),
                         labelOf<FailureCase>);

// Hidden files are listed too, so a temporary file with a leading dot would not go unnoticed.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(AtomicFile, TargetAppearsOnlyOnCommit) {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.reg");
    {
        // The inner scope destroys the AtomicFile before the folder is listed, so anything it left
        // behind would show up beside out.reg.
        AtomicFile file(target);
        file.sink().write("abc", 3);
        EXPECT_FALSE(QFile::exists(target));
        file.commit();
    }
    QFile read(target);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("abc"));
    EXPECT_EQ(entries(dir.path()), QStringList{"out.reg"});
}

TEST(AtomicFile, WithoutCommitTheTargetStaysAsItWas) {
    QTemporaryDir dir;
    const QString target = dir.filePath("out.reg");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // Leaving the scope without commit() gives the new bytes up: the old content must remain,
        // with no stray file next to it.
        AtomicFile file(target);
        file.sink().write("new", 3);
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{"out.reg"});
}

// The error is due from the constructor, before anything is written, and names the path the user
// gave, not some temporary one.
TEST(AtomicFile, UnwritableFolderIsAnErrorNamingTheTarget) {
    try {
        AtomicFile file(QStringLiteral("/nonexistent-folder/out.reg"));
        ADD_FAILURE() << "no error";
    } catch (const WriteError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/out.reg"), std::string::npos);
    }
}

} // namespace
} // namespace quernix::regfile
