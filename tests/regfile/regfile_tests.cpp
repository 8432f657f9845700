/*
 * Feeds registry export texts to the `regfile` reader and checks both the key tree it builds and
 * the warnings it reports. A typical test puts a body under a header with `version5`, lets `parse`
 * encode and read it, then looks up the outcome with `keyAt` or `valueAt`. Tables of cases drive
 * the parameterized suites for accepted syntax, malformed lines, skipped sections and trailing
 * backslashes. Single tests cover removals, key order, depth limits, the older header and reading
 * from disk. Expected warnings carry line numbers, so they depend on the two lines that `version5`
 * puts before the body.
 */
#include "registry/model/source_error.h"
#include "registry/regfile/reg_file.h"
#include "tests/support/registry_views.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace quernix::regfile {
namespace {

using testing::keyAt;
using testing::subkeyNames;
using testing::testName;
using testing::utf16z;

// The order of the enumerators matters: `encodingNames` is indexed by their integer values, so a
// new encoding needs its suffix at the same position there.
enum class Encoding { Utf16, Utf8WithBom, Utf8 };

// Turns a text into the bytes a file would hold. Two of the encodings are announced by a
// byte-order mark, FF FE for UTF-16 and EF BB BF for UTF-8, while plain UTF-8 has none and leaves
// the reader to tell from the content.
QByteArray encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf16:
        return QByteArray("\xFF\xFE", 2) + testing::utf16(text);
    case Encoding::Utf8WithBom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf8:
        return text.toUtf8();
    }
    // Each enumerator returns above, so this is reached only for a value outside the enum; it
    // keeps the function from ending without a result.
    return {};
}

// The outcome of one read: the root keys, and the warnings in the order the reader gave them.
struct Parsed {
    Roots roots;
    QStringList warnings;
};

// Reads the text under the name "test.reg", which the reader puts before the line number in its
// warnings; tests therefore compare with beginnings such as "test.reg:5:". The sink writes into
// the local `parsed`, which outlives the call to the reader.
Parsed parse(const QString& text, Encoding encoding = Encoding::Utf16) {
    Parsed parsed;
    parsed.roots = regfile::readBytes(encode(text, encoding), QStringLiteral("test.reg"),
                                      [&](const QString& w) { parsed.warnings << w; });
    return parsed;
}

QString version5(const QString& body) {
    return QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + body;
}

// Gives nothing both when the key is absent and when the key is there without such a value, so a
// test that needs to tell these apart has to ask `keyAt` itself.
std::optional<Value> valueAt(const Roots& roots, Root root, const QString& path,
                             const QString& name) {
    const auto key = keyAt(roots, root, path);
    const auto index = key ? key->findValue(name) : std::nullopt;
    if (!index)
        return std::nullopt;
    return key->value(*index);
}

// Suffixes for the test names, in the order of the `Encoding` enumerators.
const char* const encodingNames[] = {"_utf16", "_utf8bom", "_utf8"};

// One value to read from a small export, with the place to look for it and what must be found
// there. The text is kept as `char16_t` so that cases can hold characters outside ASCII whatever
// encoding they are later written in.
struct SyntaxCase {
    const char* label;
    // Lines after the header; the value asked for is in the key of the section they name.
    const char16_t* lines;
    Root root;
    const char16_t* path;
    const char16_t* name;
    std::uint32_t type;
    // The raw bytes as stored in a registry, not the text as written. Text values include their
    // two-byte terminator, so an empty string is expected as two zero bytes.
    QByteArray data;
};

// Numbers are written with the highest digit first but stored with the lowest byte first:
// dword:0000ff01 must give 01 ff 00 00, and dword:7 gives 07 00 00 00. Expected data with zero
// bytes inside is built with an explicit length, because `QByteArray` would otherwise stop at the
// first zero. Several cases ask for a path or name in other letter case than the file uses, which
// checks the lookup along with the reading.
const SyntaxCase syntaxCases[] = {
    {"text", u"[HKEY_LOCAL_MACHINE\\Software\\Q]\r\n\"Name\"=\"Hello\"", Root::LocalMachine,
     u"Software\\Q", u"Name", regtype::Sz, utf16z(QStringLiteral("Hello"))},
    {"escapes", u"[HKLM\\Q]\r\n\"Path\"=\"say \\\"hi\\\" C:\\\\dir\"", Root::LocalMachine, u"Q",
     u"Path", regtype::Sz, utf16z(QStringLiteral("say \"hi\" C:\\dir"))},
    {"escaped name", u"[HKLM\\Q]\r\n\"a\\\\b \\\"c\\\"\"=\"x\"", Root::LocalMachine, u"Q",
     u"a\\b \"c\"", regtype::Sz, utf16z(QStringLiteral("x"))},
    {"line breaks as Wine writes them", u"[HKLM\\Q]\r\n\"T\"=\"one\\ntwo\\r\"", Root::LocalMachine,
     u"Q", u"T", regtype::Sz, utf16z(QStringLiteral("one\ntwo\r"))},
    {"other backslash pairs kept", u"[HKLM\\Q]\r\n\"T\"=\"C:\\temp\\x\"", Root::LocalMachine, u"Q",
     u"T", regtype::Sz, utf16z(QStringLiteral("C:\\temp\\x"))},
    {"line break in a name", u"[HKLM\\Q]\r\n\"a\\nb\"=\"x\"", Root::LocalMachine, u"Q", u"a\nb",
     regtype::Sz, utf16z(QStringLiteral("x"))},
    {"unnamed", u"[HKCU\\Q]\r\n@=\"default\"", Root::CurrentUser, u"Q", u"", regtype::Sz,
     utf16z(QStringLiteral("default"))},
    {"empty text", u"[HKCU\\Q]\r\n\"e\"=\"\"", Root::CurrentUser, u"Q", u"e", regtype::Sz,
     QByteArray(2, '\0')},
    {"dword", u"[HKCR\\.txt]\r\n\"D\"=dword:0000ff01", Root::ClassesRoot, u".txt", u"D",
     regtype::Dword, QByteArray("\x01\xff\x00\x00", 4)},
    {"dword short", u"[HKU\\.DEFAULT]\r\n\"D\"=dword:7", Root::Users, u".DEFAULT", u"D",
     regtype::Dword, QByteArray("\x07\x00\x00\x00", 4)},
    {"dword max", u"[HKCC\\System]\r\n\"D\"=dword:FFFFFFFF", Root::CurrentConfig, u"System", u"D",
     regtype::Dword, QByteArray("\xff\xff\xff\xff", 4)},
    {"binary", u"[HKEY_USERS\\S]\r\n\"B\"=hex:01,02,ff", Root::Users, u"S", u"B", regtype::Binary,
     QByteArray("\x01\x02\xff", 3)},
    {"empty binary", u"[HKEY_CLASSES_ROOT\\Q]\r\n\"E\"=hex:", Root::ClassesRoot, u"Q", u"E",
     regtype::Binary, QByteArray()},
    {"expandable", u"[HKEY_CURRENT_USER\\Q]\r\n\"X\"=hex(2):25,00,41,00,25,00,00,00",
     Root::CurrentUser, u"Q", u"X", regtype::ExpandSz, utf16z(QStringLiteral("%A%"))},
    {"multi-string", u"[HKEY_CURRENT_CONFIG\\Q]\r\n\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00",
     Root::CurrentConfig, u"Q", u"M", regtype::MultiSz, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
    {"qword", u"[HKLM\\Q]\r\n\"Q\"=hex(b):01,00,00,00,00,00,00,80", Root::LocalMachine, u"Q", u"Q",
     regtype::Qword, QByteArray("\x01\0\0\0\0\0\0\x80", 8)},
    {"vendor type", u"[HKLM\\Q]\r\n\"V\"=hex(ffff0012):aa", Root::LocalMachine, u"Q", u"V",
     0xffff0012u, QByteArray("\xaa", 1)},
    {"continued hex", u"[HKLM\\Q]\r\n\"C\"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n\"after\"=dword:1",
     Root::LocalMachine, u"Q", u"C", regtype::Binary, QByteArray("\x01\x02\x03\x04\x05", 5)},
    {"after continuation", u"[HKLM\\Q]\r\n\"C\"=hex:01,\\\r\n  02\r\n\"after\"=dword:1",
     Root::LocalMachine, u"Q", u"after", regtype::Dword, QByteArray("\x01\0\0\0", 4)},
    {"blanks and comments",
     u"; a comment\r\n  [HKLM\\Q]  \r\n\r\n;\"no\"=\"comment\"\r\n  \"Name\" = \"v\"  ",
     Root::LocalMachine, u"Q", u"Name", regtype::Sz, utf16z(QStringLiteral("v"))},
    {"unix line ends", u"[HKLM\\Q]\n\"C\"=hex:01,\\\n  02\n", Root::LocalMachine, u"Q", u"C",
     regtype::Binary, QByteArray("\x01\x02", 2)},
    {"sections merge ignoring case", u"[HKLM\\Soft\\A]\r\n\"v\"=\"1\"\r\n[hklm\\SOFT\\a]\r\n",
     Root::LocalMachine, u"soft\\a", u"V", regtype::Sz, utf16z(QStringLiteral("1"))},
    {"root values", u"[HKEY_LOCAL_MACHINE]\r\n\"r\"=\"root\"", Root::LocalMachine, u"", u"r",
     regtype::Sz, utf16z(QStringLiteral("root"))},
    // Letter case is ignored code unit by code unit, as Windows does: ß has no upper case.
    {"non-ASCII", u"[HKLM\\Grüße]\r\n\"Größe\"=\"€ ✓\"", Root::LocalMachine, u"GRÜßE", u"GRÖßE",
     regtype::Sz, utf16z(QStringLiteral("€ ✓"))},
};

// Pairs each syntax case with each encoding, so that a rule cannot hold for UTF-16 and fail for
// UTF-8.
class Syntax : public ::testing::TestWithParam<std::tuple<SyntaxCase, Encoding>> {};

// The case must read without a warning and give exactly the expected type and bytes. Many of the
// texts end without a line break, so this also checks that the last line of a file counts when
// nothing terminates it.
TEST_P(Syntax, ReadsTheValue) {
    const auto& [c, encoding] = GetParam();
    const Parsed parsed = parse(version5(QString::fromUtf16(c.lines)), encoding);
    EXPECT_TRUE(parsed.warnings.isEmpty()) << parsed.warnings.join(u'\n').toStdString();
    const QString path = QString::fromUtf16(c.path);
    const auto value = valueAt(parsed.roots, c.root, path, QString::fromUtf16(c.name));
    ASSERT_TRUE(value) << c.label;
    EXPECT_EQ(value->type, c.type);
    // Compared as spaced hex so that a failure prints readable bytes instead of raw binary.
    EXPECT_EQ(value->data.toHex(' '), c.data.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Syntax,
    ::testing::Combine(::testing::ValuesIn(syntaxCases),
                       ::testing::Values(Encoding::Utf16, Encoding::Utf8WithBom, Encoding::Utf8)),
    [](const auto& info) {
        // GoogleTest needs unique names within a suite; the encoding suffix keeps the runs of one
        // case apart.
        return testName(std::get<0>(info.param).label) +
               encodingNames[static_cast<int>(std::get<1>(info.param))];
    });

TEST(Regedit4, TextTypesInHexAreSingleByteText) {
    const QString text = QStringLiteral("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Q]\r\n"
                                        "\"X\"=hex(2):25,41,e9,25,00\r\n"
                                        "\"M\"=hex(7):61,00,62,00,00\r\n"
                                        "\"B\"=hex:61,00\r\n"
                                        "\"S\"=\"caf\u00e9\"\r\n");
    // The header decides how the hex bytes are taken, not the encoding of the file, so both runs
    // must give the same data.
    for (Encoding encoding : {Encoding::Utf8, Encoding::Utf16}) {
        const Parsed parsed = parse(text, encoding);
        EXPECT_TRUE(parsed.warnings.isEmpty());
        EXPECT_EQ(valueAt(parsed.roots, Root::LocalMachine, u"Q"_qs, u"X"_qs)->data,
                  utf16z(QStringLiteral("%A\u00e9%")));
        EXPECT_EQ(valueAt(parsed.roots, Root::LocalMachine, u"Q"_qs, u"M"_qs)->data,
                  QByteArray("a\0\0\0b\0\0\0\0\0", 10));
        EXPECT_EQ(valueAt(parsed.roots, Root::LocalMachine, u"Q"_qs, u"B"_qs)->data,
                  QByteArray("a\0", 2));
        EXPECT_EQ(valueAt(parsed.roots, Root::LocalMachine, u"Q"_qs, u"S"_qs)->data,
                  utf16z(QStringLiteral("caf\u00e9")));
    }
}

TEST(Regedit4, SingleByteTextThatIsNoUtf8) {
    const QByteArray bytes("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Caf\xe9]\r\n\"N\"=\"\xe9t\xe9\"\r\n");
    QStringList warnings;
    const auto roots = regfile::readBytes(bytes, QStringLiteral("old.reg"),
                                          [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(valueAt(roots, Root::LocalMachine, QStringLiteral("Caf\u00e9"), u"N"_qs)->data,
              utf16z(QStringLiteral("\u00e9t\u00e9")));
}

// Lines take effect in file order, so a removal only touches what stands above it and a later
// section can make the same key anew. Removing a key or value that does not exist is no error and
// gives no warning, and neither does a value listed under a removed key.
TEST(Removals, TakeAwayWhatEarlierLinesMade) {
    const Parsed parsed = parse(version5(QStringLiteral(
        "[HKLM\\A\\Gone\\Deep]\r\n\"v\"=\"1\"\r\n"
        "[HKLM\\A\\Back]\r\n\"v\"=\"1\"\r\n"
        "[HKLM\\A\\Kept]\r\n\"first\"=\"1\"\r\n\"second\"=\"2\"\r\n\"third\"=\"3\"\r\n"
        "[-HKLM\\A\\Gone]\r\n\"ignored\"=\"under a removed key\"\r\n"
        "[-HKLM\\A\\Back]\r\n[-HKLM\\A\\Never\\Made]\r\n"
        "[HKLM\\A\\Back]\r\n\"new\"=\"2\"\r\n"
        "[HKLM\\A\\Kept]\r\n\"first\"=-\r\n\"second\"=\"two\"\r\n\"first\"=\"again\"\r\n"
        "\"absent\"=-\r\n")));
    EXPECT_TRUE(parsed.warnings.isEmpty()) << parsed.warnings.join(u'\n').toStdString();
    const auto a = keyAt(parsed.roots, Root::LocalMachine, u"A"_qs);
    ASSERT_TRUE(a);
    // "Gone" went together with its subkey "Deep", and removing "Never\\Made" must not create
    // "Never" on the way.
    EXPECT_EQ(subkeyNames(*a), (QStringList{u"Back"_qs, u"Kept"_qs}));
    const auto back = keyAt(parsed.roots, Root::LocalMachine, u"A\\Back"_qs);
    // The value "v" from before the removal must not return with the key that was made again.
    ASSERT_EQ(back->valueCount(), 1u);
    EXPECT_EQ(back->valueName(0), u"new"_qs);
    const auto kept = keyAt(parsed.roots, Root::LocalMachine, u"A\\Kept"_qs);
    // Values keep the order in which they were added. Starting from first, second, third, the
    // removal leaves second and third; setting "second" replaces its data in place; "first" is
    // then added anew and lands at the end.
    ASSERT_EQ(kept->valueCount(), 3u);
    EXPECT_EQ(kept->valueName(0), u"second"_qs);
    EXPECT_EQ(kept->value(0).data, utf16z(u"two"_qs));
    EXPECT_EQ(kept->valueName(1), u"third"_qs);
    EXPECT_EQ(kept->valueName(2), u"first"_qs);
    EXPECT_EQ(kept->value(2).data, utf16z(u"again"_qs));
}

// Subkeys are sorted without regard to letter case, so "C" follows "b" although its code is lower
// than that of "a". The section for "B\\x" goes into the existing "b", which keeps its first
// spelling. A root that no section names stays an empty pointer, which a caller has to check.
TEST(Keys, SubkeysInNameOrderAndRootsOnlyWhenNamed) {
    const Parsed parsed =
        parse(version5(QStringLiteral("[HKCU\\b]\r\n[HKCU\\C]\r\n[HKCU\\a]\r\n[HKCU\\B\\x]\r\n")));
    const auto& user = parsed.roots[static_cast<std::size_t>(Root::CurrentUser)];
    ASSERT_TRUE(user);
    EXPECT_EQ(subkeyNames(*user), (QStringList{u"a"_qs, u"b"_qs, u"C"_qs}));
    EXPECT_EQ(keyAt(parsed.roots, Root::CurrentUser, u"b"_qs)->subkeyCount(), 1u);
    EXPECT_FALSE(parsed.roots[static_cast<std::size_t>(Root::LocalMachine)]);
}

// Adds the keys in descending order, the reverse of the order in which they must be read back,
// then removes one and adds to another in different letter case.
TEST(Keys, ManySubkeysInAnyOrderReadInOrder) {
    QString text;
    // Padding to five digits makes name order equal to number order, so that 2 stands before 10
    // and the indexes checked below can be worked out.
    for (int i = 20000; i > 0; --i)
        text += u"[HKLM\\Wide\\k%1]\r\n"_qs.arg(i, 5, 10, QChar(u'0'));
    text += u"[-HKLM\\Wide\\k00002]\r\n[HKLM\\wide\\K00001\\again]\r\n"_qs;
    const Parsed parsed = parse(version5(text));
    const auto wide = keyAt(parsed.roots, Root::LocalMachine, u"Wide"_qs);
    // Of 20000 keys one was removed. With k00002 gone, index 1 holds k00003 and the last index,
    // 19998, holds k20000.
    ASSERT_EQ(wide->subkeyCount(), 19999u);
    EXPECT_EQ(wide->subkeyName(0), u"k00001"_qs);
    EXPECT_EQ(wide->subkeyName(1), u"k00003"_qs);
    EXPECT_EQ(wide->subkeyName(19998), u"k20000"_qs);
    EXPECT_TRUE(keyAt(parsed.roots, Root::LocalMachine, u"Wide\\k00001\\again"_qs));
    EXPECT_TRUE(keyAt(parsed.roots, Root::LocalMachine, u"Wide\\k12345"_qs));
}

// 512 levels below the root is the deepest path that is still accepted; the value on the last
// level must arrive.
TEST(Keys, PathsAsDeepAsARegistryAllowsRead) {
    const int depth = 512;
    const QString path = u"\\a"_qs.repeated(depth);
    const Parsed parsed = parse(version5(u"[HKCU"_qs + path + u"]\r\n\"v\"=\"deep\"\r\n"_qs));
    std::shared_ptr<Key> key = parsed.roots[static_cast<std::size_t>(Root::CurrentUser)];
    // Goes down one level at a time, each key having a single subkey, and stops early if a level
    // is missing so that the assertion below reports it.
    for (int i = 0; i < depth && key; ++i)
        key = key->subkey(0);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->valueCount(), 1u);
}

// A file of one very long path would otherwise cost hundreds of times its size in keys.
TEST(Keys, DeeperPathsAreSkippedWithAWarning) {
    const QString path = u"\\a"_qs.repeated(400000);
    const Parsed parsed = parse(version5(u"[HKCU"_qs + path + u"]\r\n\"v\"=\"deep\"\r\n"_qs));
    // Not even the first level may exist: the path is refused as a whole, not cut off at the
    // limit. The value below it goes with the section and adds no second warning.
    EXPECT_FALSE(keyAt(parsed.roots, Root::CurrentUser, u"a"_qs));
    ASSERT_EQ(parsed.warnings.size(), 1);
    EXPECT_TRUE(parsed.warnings[0].contains(u"deeper than a registry's 512 levels"_qs))
        << parsed.warnings[0].toStdString();
}

// A faulty entry and its label. The entry may span several lines of the file, as a continued hex
// list does, but it still has to give a single warning.
struct MalformedCase {
    const char* label;
    const char16_t* line;
};

// In the unclosed name case the quote before x ends the name, which makes it "unclosed=" with an x
// where the equals sign belongs. The unknown root and the broken continued list have further lines
// below the faulty one, which must not be reported on their own.
const MalformedCase malformedCases[] = {
    {"garbage", u"garbage"},
    {"bad dword", u"\"d\"=dword:xyz"},
    {"long dword", u"\"d\"=dword:123456789"},
    {"bad hex", u"\"h\"=hex:01,2zz"},
    {"three digits", u"\"h\"=hex:012"},
    {"empty byte", u"\"h\"=hex:01,,02"},
    {"bad hex type", u"\"h\"=hex(q):01"},
    {"unknown data", u"\"u\"=str:\"x\""},
    {"unclosed name", u"\"unclosed=\"x\""},
    {"no equals", u"\"a\" \"b\""},
    {"junk after text", u"\"t\"=\"x\" junk"},
    {"unclosed key", u"[HKLM\\Q"},
    {"empty name in path", u"[HKLM\\Q\\\\R]"},
    {"unknown root", u"[HKEY_NOWHERE\\Q]\r\n\"dropped\"=\"with it\""},
    {"broken continued hex", u"\"h\"=hex:01,\\\r\n  zz,\\\r\n  03"},
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, SkipsTheLineWithOneWarningNamingIt) {
    const QString text = version5(QStringLiteral("[HKLM\\Q]\r\n\"before\"=\"1\"\r\n") +
                                  QString::fromUtf16(GetParam().line) +
                                  QStringLiteral("\r\n[HKLM\\Q]\r\n\"after\"=\"2\"\r\n"));
    const Parsed parsed = parse(text);
    ASSERT_EQ(parsed.warnings.size(), 1) << parsed.warnings.join(u'\n').toStdString();
    EXPECT_TRUE(parsed.warnings[0].startsWith(u"test.reg:5:"_qs))
        << parsed.warnings[0].toStdString();
    const auto key = keyAt(parsed.roots, Root::LocalMachine, u"Q"_qs);
    ASSERT_TRUE(key);
    // Exactly "before" and "after": the faulty entry added nothing, not even a value with part of
    // its data.
    EXPECT_EQ(key->valueCount(), 2u);
    EXPECT_TRUE(valueAt(parsed.roots, Root::LocalMachine, u"Q"_qs, u"after"_qs));
}

// These run as suite "Cases/Malformed", so the plain tests also called Malformed form a suite of
// their own and do not mix with this fixture class.
INSTANTIATE_TEST_SUITE_P(Cases, Malformed, ::testing::ValuesIn(malformedCases),
                         [](const auto& info) { return testName(info.param.label); });

// An empty sink is allowed: the garbage line is dropped without a report and the rest of the file
// is still read.
TEST(Malformed, ReadWithoutAWarningSink) {
    const QString text = version5(QStringLiteral("garbage\r\n[HKLM\\Q]\r\n\"v\"=\"1\"\r\n"));
    const Roots roots = regfile::readBytes(encode(text, Encoding::Utf16), u"test.reg"_qs, {});
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"Q"_qs));
}

// A hex list left continuing does not swallow the key line after it: the list is skipped, the
// key read as a key.
TEST(Malformed, AKeyLineEndsABrokenContinuation) {
    for (const QString& continued : {u"hex:01,02,\\"_qs, u"hex:01,\\\r\n  02,\\"_qs}) {
        for (const Encoding encoding : {Encoding::Utf16, Encoding::Utf8WithBom, Encoding::Utf8}) {
            const Parsed parsed = parse(version5(u"[HKLM\\A]\r\n\"h\"="_qs + continued +
                                                 u"\r\n[HKLM\\B]\r\n\"v\"=\"b\"\r\n"_qs),
                                        encoding);
            EXPECT_EQ(parsed.warnings,
                      QStringList{u"test.reg:4: the hex list holds something other than "
                                  "comma-separated bytes; line skipped"_qs});
            const auto a = keyAt(parsed.roots, Root::LocalMachine, u"A"_qs);
            const auto b = keyAt(parsed.roots, Root::LocalMachine, u"B"_qs);
            ASSERT_TRUE(a && b) << continued.toStdString();
            // The bytes read before the break are not kept as a shortened value.
            EXPECT_EQ(testing::valueNames(*a), QStringList());
            EXPECT_EQ(testing::valueNames(*b), QStringList{u"v"_qs});
        }
    }
}

// A key line that cannot be used, without the values that the test adds below it.
struct SkippedSectionCase {
    const char* label;
    const char16_t* section;
};

// Sections that no key can be made of; the values below them have nowhere to go.
const SkippedSectionCase skippedSectionCases[] = {
    {"unclosed key", u"[HKLM\\Q"},
    {"empty name inside", u"[HKLM\\Q\\\\R]"},
    {"two trailing backslashes", u"[HKLM\\Q\\\\]"},
    {"unknown root", u"[HKEY_NOWHERE\\Q]"},
};

class SkippedSection : public ::testing::TestWithParam<SkippedSectionCase> {};

// One warning names the section's line and how many values go with it; a hex list continued
// below it is no line of its own.
TEST_P(SkippedSection, WarnsOnceCountingTheValuesLeftOut) {
    const QString text = version5(QString::fromUtf16(GetParam().section) +
                                  u"\r\n\"a\"=\"1\"\r\n@=dword:00000002\r\n\"h\"=hex:01,\\\r\n"
                                  "  02,03\r\n[HKLM\\Q]\r\n\"after\"=\"2\"\r\n"_qs);
    for (const Encoding encoding : {Encoding::Utf16, Encoding::Utf8}) {
        const Parsed parsed = parse(text, encoding);
        ASSERT_EQ(parsed.warnings.size(), 1) << parsed.warnings.join(u'\n').toStdString();
        EXPECT_TRUE(parsed.warnings[0].startsWith(u"test.reg:3:"_qs))
            << parsed.warnings[0].toStdString();
        EXPECT_TRUE(parsed.warnings[0].endsWith(u"; the section is skipped with its 3 values"_qs))
            << parsed.warnings[0].toStdString();
        const auto key = keyAt(parsed.roots, Root::LocalMachine, u"Q"_qs);
        ASSERT_TRUE(key);
        // Shows that nothing was attached to a guessed key: for the unclosed "[HKLM\\Q", the three
        // values must not end up in Q.
        EXPECT_EQ(testing::valueNames(*key), QStringList{u"after"_qs});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkippedSection, ::testing::ValuesIn(skippedSectionCases),
                         [](const auto& info) { return testName(info.param.label); });

// The number of values is known only once the section ends, so the end of the file has to bring
// out the pending warning just as the next key line does. A single value also changes the wording,
// from a count to "its value".
TEST(SkippedSection, AtTheEndOfTheFileAlsoCountsItsValues) {
    const Parsed parsed = parse(version5(u"[HKLM\\Q\\\\R]\r\n\"a\"=\"1\"\r\n"_qs));
    EXPECT_EQ(parsed.warnings, QStringList{u"test.reg:3: the key path holds an empty name; "
                                           "the section is skipped with its value"_qs});
}

// `path` is the key without the trailing backslash, empty for the root itself, and `values` lists
// all value names expected there in file order.
struct TrailingBackslashCase {
    const char* label;
    const char16_t* body;
    const char16_t* path;
    QStringList values;
};

// A trailing backslash names the key itself, as hivexregedit writes a hive's root and Wine's
// regedit reads it.
const TrailingBackslashCase trailingBackslashCases[] = {
    {"below a root", u"[HKLM\\Q\\]\r\n\"v\"=\"1\"", u"Q", {u"v"_qs}},
    {"deeper", u"[HKLM\\Q\\R\\]\r\n\"v\"=\"1\"", u"Q\\R", {u"v"_qs}},
    {"the root", u"[HKLM\\]\r\n\"v\"=\"1\"", u"", {u"v"_qs}},
    {"same key as without",
     u"[HKLM\\Q\\]\r\n\"v\"=\"1\"\r\n[HKLM\\Q]\r\n\"w\"=\"2\"",
     u"Q",
     {u"v"_qs, u"w"_qs}},
    {"removal",
     u"[HKLM\\Q\\R]\r\n\"v\"=\"1\"\r\n[-HKLM\\Q\\R\\]\r\n[HKLM\\Q]\r\n\"w\"=\"2\"",
     u"Q",
     {u"w"_qs}},
};

class TrailingBackslash : public ::testing::TestWithParam<TrailingBackslashCase> {};

// One trailing backslash is accepted without a warning, whereas two leave an empty name and skip
// the section, as `skippedSectionCases` has it.
TEST_P(TrailingBackslash, NamesTheKeyItself) {
    const TrailingBackslashCase& tested = GetParam();
    for (const Encoding encoding : {Encoding::Utf16, Encoding::Utf8}) {
        const Parsed parsed =
            parse(version5(QString::fromUtf16(tested.body) + u"\r\n"_qs), encoding);
        EXPECT_EQ(parsed.warnings, QStringList());
        const auto key = keyAt(parsed.roots, Root::LocalMachine, QString::fromUtf16(tested.path));
        ASSERT_TRUE(key);
        EXPECT_EQ(testing::valueNames(*key), tested.values);
        // A reader that took the end of the path for a name would show an empty subkey here. In
        // the removal case this also proves that R is gone.
        EXPECT_EQ(subkeyNames(*key), QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailingBackslash, ::testing::ValuesIn(trailingBackslashCases),
                         [](const auto& info) { return testName(info.param.label); });

// With no section open there is nothing to skip as a whole, so the warning names the value's own
// line, the third.
TEST(Malformed, ValueBeforeAnyKey) {
    const Parsed parsed = parse(version5(QStringLiteral("\"v\"=\"1\"\r\n")));
    ASSERT_EQ(parsed.warnings.size(), 1);
    EXPECT_TRUE(parsed.warnings[0].startsWith(u"test.reg:3:"_qs));
}

// The header line is accepted with either kind of line end, and the version 5 header also at the
// very end of the data. It has to match in full: another number or the header of Wine's own
// registry files is refused, as are the first bytes of a binary hive and empty input.
TEST(Header, TellsExportsFromOtherFiles) {
    for (Encoding encoding : {Encoding::Utf16, Encoding::Utf8WithBom, Encoding::Utf8}) {
        EXPECT_TRUE(startsLikeRegFile(encode(u"REGEDIT4\r\n"_qs, encoding)));
        EXPECT_TRUE(
            startsLikeRegFile(encode(u"Windows Registry Editor Version 5.00\n"_qs, encoding)));
        EXPECT_TRUE(
            startsLikeRegFile(encode(u"Windows Registry Editor Version 5.00"_qs, encoding)));
        EXPECT_FALSE(startsLikeRegFile(encode(u"REGEDIT5\r\n"_qs, encoding)));
        EXPECT_FALSE(startsLikeRegFile(encode(u"WINE REGISTRY Version 2\n"_qs, encoding)));
    }
    EXPECT_FALSE(startsLikeRegFile(QByteArray("regf")));
    EXPECT_FALSE(startsLikeRegFile(QByteArray()));
}

// A wrong header makes the whole input unusable, so the reader throws where a bad line would only
// give a warning. Here the blank before the 4 is enough.
TEST(Header, NoExportIsAnErrorNamingTheFile) {
    try {
        regfile::readBytes(QByteArray("REGEDIT 4\r\n"), QStringLiteral("/tmp/x.reg"),
                           [](auto&&) {});
        FAIL() << "no error";
    } catch (const SourceError& error) {
        EXPECT_NE(std::string(error.what()).find("/tmp/x.reg"), std::string::npos);
    }
}

// Reading from a path must give the same result as reading bytes, here with a continued list in
// UTF-16. A missing file ends in the same exception type as a wrong header, with the name in its
// message.
TEST(Files, MappedFileReadsLikeBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.reg"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encode(version5(u"[HKLM\\Q]\r\n\"n\"=hex:01,\\\r\n  02\r\n"_qs), Encoding::Utf16));
    // `QFile` buffers what is written, so the file must be closed before the reader opens it by
    // path.
    file.close();
    const auto roots = regfile::openFile(path, [](auto&&) {});
    EXPECT_EQ(valueAt(roots, Root::LocalMachine, u"Q"_qs, u"n"_qs)->data, QByteArray("\x01\x02"));
    try {
        regfile::openFile(dir.filePath(u"missing.reg"_qs), [](auto&&) {});
        FAIL() << "no error";
    } catch (const SourceError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.reg"), std::string::npos);
    }
}

} // namespace
} // namespace quernix::regfile
