// find against a brute-force walk of every key and value through the control, as the window
// reads them, for a table of patterns and options.
#include "app/commands/registry_search.h"
#include "registry/control/registry_control.h"
#include "registry/model/memory_key.h"
#include "registry/model/source_error.h"
#include "registry/names/root_keys.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/open_sources.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/registry_views.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// Runs searchRegistry over several sets of sources and checks its output against an oracle. For
// most tests, bruteForce walks the same sources through a RegistryControl, matches with code of
// its own and builds the lines expected, while found or the test itself collects the search's
// bytes in a StringSink and splits them into lines. Both lists are sorted before they are
// compared, so the order of the output is not tested. The remaining tests expect errors: a start
// key that does not exist, a source whose key count changes between listings, and a regex that
// does not compile.
class StringSink : public regfile::OutputSink {
public:
    // Appends, so the output may arrive in pieces of whatever size and still be split into lines
    // as a whole afterwards.
    void write(const char* data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

// One search, given alike to searchRegistry and to the oracle. The pattern is UTF-8 and is decoded
// by both; left at their defaults, the flags ask for plain text with letter case ignored.
struct FindCase {
    const char* label;
    const char* pattern;
    SearchScope scope;
    bool regex = false;
    bool matchCase = false;
};

// The flags stand for key names, value names and data, in that order.
constexpr SearchScope All{true, true, true};
constexpr SearchScope Keys{true, false, false};
constexpr SearchScope Names{false, true, false};
constexpr SearchScope Data{false, false, true};

// A DWORD is searched as hexadecimal and as decimal text, so "60" and "96" both find the export's
// dword:00000060. Bytes are searched as spaced uppercase pairs, so "ff 01" finds 00 FF 01 02 only
// because case is ignored. The empty pattern matches every text, and the one that occurs nowhere
// covers a search that returns false.
const FindCase findCases[] = {
    {"text anywhere", "mscoree", All},
    {"letter case ignored", "MSCOREE", All},
    {"letter case matched", "MSCOREE", All, false, true},
    {"key names", "wine", Keys},
    {"key names matching case", "Wine", Keys, false, true},
    {"value names", "install", Names},
    {"data only", "system32", Data},
    {"regex over names", "^(Install|Setup).*(Dir|Path)$", Names, true},
    {"regex over data", "\\.dll$", Data, true},
    {"regex matching case", "^[A-Z]:\\\\", Data, true, true},
    {"dword in hexadecimal", "60", Data},
    {"dword in decimal", "96", Data},
    {"bytes in hex", "ff 01", Data},
    {"non-ASCII ignoring case", "GRÜSSE", All},
    {"non-ASCII", "grüße", All},
    {"non-ASCII data", "€", Data},
    {"nowhere", "a string that occurs nowhere", All},
    {"everything", "", All},
};

QString textOf(const Variant& v) {
    return toText(v);
}

// The oracle's own matching, written apart from find's.
bool oracleMatch(const FindCase& c, const QString& text) {
    const QString pattern = QString::fromUtf8(c.pattern);
    // The regex is not anchored: a match at any place in the text counts, as with plain text
    // below.
    if (c.regex)
        return QRegularExpression(pattern, c.matchCase ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption)
            .match(text)
            .hasMatch();
    // An empty pattern is contained in every text, even an empty one, so that case lists each key
    // below the roots and each value.
    return text.contains(pattern, c.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// The control's data for bytes is read as a string with one character a byte. Each becomes two
// digits, filled with a zero, so a byte of 10 gives "0A"; no bytes give an empty string.
QString bytesHex(const QString& latin1) {
    QStringList bytes;
    for (const QChar c : latin1)
        bytes << QStringLiteral("%1").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
    return bytes.join(u' ');
}

// A field as find's lines escape it.
QString escapedField(QString field) {
    // Backslashes must be doubled first. Done last, that step would also double those the other
    // replacements insert, and a TAB would come out as two backslashes and a t.
    return field.replace(u"\\"_qs, u"\\\\"_qs)
        .replace(u"\t"_qs, u"\\t"_qs)
        .replace(u"\r"_qs, u"\\r"_qs)
        .replace(u"\n"_qs, u"\\n"_qs);
}

// Every line find should print, found by walking each root through the dispatch interface.
QStringList bruteForce(const Roots& roots, const FindCase& c) {
    // One control serves the whole walk. The callback below names no key when it asks for values,
    // so it depends on walkRoot having made keyPath's key the current one.
    RegistryControl control(roots);
    QStringList lines;
    for (std::size_t root = 0; root < RootCount; ++root) {
        const QString rootPath = QLatin1String(rootName(static_cast<Root>(root)));
        testing::walkRoot(control, static_cast<std::int16_t>(root), [&](const QString& keyPath) {
            // keyPath is relative to the root and empty for the root itself, which must then get
            // no trailing backslash.
            const QString path = keyPath.isEmpty() ? rootPath : rootPath + u'\\' + keyPath;
            const QString name = keyPath.section(u'\\', -1);
            // A root is never reported for its own name, but its values are searched like those of
            // other keys.
            if (c.scope.keys && !keyPath.isEmpty() && oracleMatch(c, name))
                lines << escapedField(path);
            // A key without values ends here; this returns from the callback only, and the walk
            // goes on.
            if (!toBool(control.call(DispId::FirstValue)))
                return;
            // FirstValue has already moved to the first value, so the body runs before NextValue
            // is asked for; a plain while loop on NextValue would miss that value.
            do {
                const QString valueName = toText(control.get(DispId::ValueName));
                const std::int32_t code = toInt32(control.get(DispId::ValueType));
                const Variant data = control.get(DispId::ValueData);
                QStringList searched;
                QString shown;
                if (code == 0) {
                    searched << textOf(data);
                    shown = textOf(data);
                } else if (code == 2) {
                    // The number arrives signed. Without the cast, one with its top bit set would
                    // be turned into text as a negative decimal: FFFFFFFF must be searched as
                    // 4294967295, not -1.
                    const auto number = static_cast<std::uint32_t>(toInt32(data));
                    // Two texts are searched but only one is shown: 0x60 is found by "96" as well
                    // as by "60", and its line holds "60".
                    searched << QString::number(number) << QString::number(number, 16).toUpper();
                    shown = QString::number(number, 16).toUpper();
                } else {
                    searched << bytesHex(textOf(data));
                    shown = bytesHex(textOf(data));
                }
                // The name and all texts of the data are joined into one condition, so a value
                // matching in several ways still gives a single line.
                const bool found = (c.scope.names && oracleMatch(c, valueName)) ||
                                   (c.scope.data && std::any_of(searched.begin(), searched.end(),
                                                                [&](const QString& t) {
                                                                    return oracleMatch(c, t);
                                                                }));
                // The placeholder for an unnamed value is put in only for display. Matching above
                // used the empty name, so a search for "default" does not find such a value by its
                // name. Each field is escaped before the join, which leaves the joining TABs as
                // the only ones in the line.
                if (found)
                    lines << QStringList{escapedField(path),
                                         escapedField(valueName.isEmpty()
                                                          ? QStringLiteral("{default}")
                                                          : valueName),
                                         escapedField(shown)}
                                 .join(u'\t');
            } while (toBool(control.call(DispId::NextValue)));
        });
    }
    // Threads may find matches in another order than the walk does, so both sides are sorted.
    // Duplicates stay, and a line reported twice would still show as a difference.
    lines.sort();
    return lines;
}

// Searches with three threads and returns the sorted lines; the search's own verdict goes to
// `matched`, so that callers can check it apart from the output.
QStringList found(const SourceRequest& request, const FindCase& c, bool* matched) {
    StringSink out;
    *matched = searchRegistry([&](const WarningSink& warn) { return openSources(request, warn); },
                              FindPattern{QString::fromUtf8(c.pattern), c.regex, c.matchCase},
                              c.scope, out, {}, 3);
    // Empty parts are skipped because the LF after the last line would leave one, and because no
    // output at all must give an empty list, as bruteForce does when nothing matches.
    QStringList lines = QString::fromUtf8(out.bytes).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The fixture prefix and an export holding non-ASCII names and data, combined.
SourceRequest searchedSources() {
    // Some literals are broken off after \x9f because a hex escape in C++ takes all hex digits
    // that follow: the "e" of the name would otherwise become part of the escape. The TABs in
    // "Ta\tb" and its data are real ones, which find has to escape.
    static const QByteArray exportText = "Windows Registry Editor Version 5.00\r\n\r\n"
                                         "[HKEY_CURRENT_USER\\Software\\Gr\xc3\xbc\xc3\x9f"
                                         "e]\r\n"
                                         "\"Gr\xc3\xb6\xc3\x9f"
                                         "e\"=\"\xe2\x82\xac 5\"\r\n"
                                         "\"Bytes\"=hex:00,ff,01,02\r\n"
                                         "\"Multi\"=hex(7):61,00,00,00,c4,00,00,00,00,00\r\n"
                                         "\"Number\"=dword:00000060\r\n"
                                         "\"Ta\tb\"=\"C:\\\\new\tline\"\r\n"
                                         "\"Break\"=hex(1):41,00,0a,00,42,00,0d,00,00,00\r\n";
    SourceRequest request;
    // Without the fixture the tests run on the export alone. That stays consistent, since the
    // expected lines come from the same request.
    const QString prefix = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (QFile::exists(prefix + QStringLiteral("/system.reg")))
        request.sources << prefix;
    // Static because the request keeps only the file's name, and a QTemporaryFile removes its file
    // when it is destroyed.
    static QTemporaryFile file;
    if (file.open()) {
        file.write(exportText);
        // The file stays open here while the sources open it by name, so what is still buffered
        // has to be written out first.
        file.flush();
    }
    request.sources << file.fileName();
    return request;
}

// find's lines against those of a walk through the control.
void expectWhatTheControlShows(const SourceRequest& sources, const FindCase& c) {
    bool matched = false;
    const QStringList lines = found(sources, c, &matched);
    // The walk opens the sources anew, so it shares no opened keys with the search it judges.
    const QStringList expected = bruteForce(openSources(sources, {}), c);
    EXPECT_EQ(matched, !expected.isEmpty());
    EXPECT_EQ(lines, expected);
}

class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, ReportsWhatAWalkThroughTheControlFinds) {
    // Built once and kept for all the cases run in this process.
    static const SourceRequest sources = searchedSources();
    bool matched = false;
    const QStringList lines = found(sources, GetParam(), &matched);
    const QStringList expected = bruteForce(openSources(sources, {}), GetParam());
    EXPECT_EQ(matched, !expected.isEmpty());
    // Has to stop the test when the sizes differ, as the loop indexes both lists by the same
    // number. Comparing line by line then reports the first difference instead of printing two
    // long lists.
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

// An installation's roots are views over its hives (merged classes, the current control set
// mounted where it shows), which the threads read at the same time.
TEST_P(Find, ReportsWhatAWalkThroughTheControlFindsInAnInstallation) {
    static QTemporaryDir dir;
    // The installation is written once, when the first case runs. `dir` is declared before it, so
    // the folder exists by then, and being static it outlives every case that reads it.
    static const SourceRequest sources = [] {
        testing::writeTestInstallation(dir.path());
        SourceRequest request;
        request.sources << dir.path();
        return request;
    }();
    expectWhatTheControlShows(sources, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Find, ::testing::ValuesIn(findCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// Values whose stored form in a Wine file is not their text: escapes that make letters, UTF-8
// that folds to ASCII, text written in hex, a name given twice (the later value replaces the
// earlier in its place) and a key named in two sections. A search that tells from the file's
// bytes which keys need not be read must still find what the window shows. Each key stands
// alone, so that none is read only for what another key's bytes hold.
const QByteArray storedFormsSystem =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
    "[Software\\\\Escaped] 1700000000\n\"v\"=\"pl\\x41in\"\n"
    "[Software\\\\Octal] 1700000000\n\"v\"=\"\\160lain\"\n"
    "[Software\\\\Other] 1700000000\n\"v\"=\"\\plain\"\n"
    "[Software\\\\Folded] 1700000000\n\"v\"=\"\xe2\x84\xaa"
    "elvin\"\n"
    "[Software\\\\Expand] 1700000000\n\"v\"=hex(2):70,00,6c,00,61,00,69,00,6e,00,00,00\n"
    "[Software\\\\Wide] 1700000000\n"
    "\"v\"=hex(00000001):70,00,\\\n  6c,00,61,00,69,00,6e,00,00,00\n"
    "[Software\\\\Multi] 1700000000\n\"v\"=str(7):\"one\\0plain\\0\"\n"
    "[Software\\\\Quoted] 1700000000\n\"v\"=\"say \\\"plain\\\"\"\n"
    "[Software\\\\Path] 1700000000\n\"v\"=\"C:\\\\plain\"\n"
    "[Software\\\\Name] 1700000000\n\"na\\x6de\"=dword:00000060\n"
    "[Software\\\\Replaced] 1700000000\n\"dup\"=\"plain first\"\n\"DUP\"=\"second\"\n"
    "[Software\\\\Replacing] 1700000000\n\"late\"=\"first\"\n\"Late\"=\"plain later\"\n"
    "[Software\\\\Twice] 1700000000\n\"a\"=\"one\"\n"
    "[Software\\\\Between] 1700000000\n\"b\"=\"nothing here\"\n"
    "[Software\\\\Twice] 1700000000\n@=\"plain in the second section\"\n";

// Several cases fail if the stored bytes are taken for the text. "plAin" is found in Escaped,
// where the A is written as \x41. "first" occurs only in values that a later one of the same name
// replaces, so it must find nothing. The pattern ending in a quote has to match across the
// backslash that stands before that quote in the file.
const FindCase storedFormCases[] = {
    {"text made by escapes", "plain", All},
    {"matching case", "plAin", All, false, true},
    {"value names only", "name", Names},
    {"folded from UTF-8", "kelvin", All},
    {"a later value only", "later", Data},
    {"an earlier value only", "first", All},
    {"the second section", "second", Data},
    {"across an escape", "in\"", Data},
    {"a quote", "\"", Data},
    {"dword in hexadecimal", "60", Data},
    {"nowhere", "a string that occurs nowhere", All},
};

class FindStoredForms : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindStoredForms, ReportsWhatAWalkThroughTheControlFinds) {
    static QTemporaryDir dir;
    // The file is closed when the lambda returns, so its bytes are on disk before the first search
    // opens the folder.
    static const SourceRequest sources = [] {
        QFile system(dir.filePath(QStringLiteral("system.reg")));
        if (system.open(QIODevice::WriteOnly))
            system.write(storedFormsSystem);
        SourceRequest request;
        request.sources << dir.path();
        return request;
    }();
    expectWhatTheControlShows(sources, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FindStoredForms, ::testing::ValuesIn(storedFormCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// `key` is written as a user would give it, with a short or long root name and in any letter case;
// `printed` is the escaped form in the output, with each backslash doubled.
struct KeyCase {
    const char* label;
    const char* key;
    // The key's path as find prints it.
    const char* printed;
    // Whether the key comes from the fixture prefix; such a case is skipped when the prefix is not
    // there.
    bool ofThePrefix = true;
};

// Roots and keys of the fixture prefix above, at and below the depth where the threads share out
// the tree, and the export's key spelled in another letter case.
const KeyCase keyCases[] = {
    {"a root", "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
    {"a root by its short name", "hkcu", "HKEY_CURRENT_USER"},
    {"a key below a root", "HKLM\\Software", "HKEY_LOCAL_MACHINE\\\\Software"},
    {"a key at the sharing depth", "HKLM\\Software\\Classes\\CLSID",
     "HKEY_LOCAL_MACHINE\\\\Software\\\\Classes\\\\CLSID"},
    {"a deep key",
     "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{0000002F-0000-0000-C000-000000000046}",
     "HKEY_LOCAL_MACHINE\\\\Software\\\\Classes\\\\CLSID\\\\{0000002F-0000-0000-C000-"
     "000000000046}"},
    {"another letter case", "hkcu\\SOFTWARE\\GRÜßE", "HKEY_CURRENT_USER\\\\Software\\\\Grüße",
     false},
};

class FindBelowAKey : public ::testing::TestWithParam<KeyCase> {};

// The lines a search of everything gives for the key and below it, the key's own name matched
// too, from as many threads.
TEST_P(FindBelowAKey, FindsWhatTheWholeSearchFindsThere) {
    static const SourceRequest sources = searchedSources();
    const Roots roots = openSources(sources, {});
    const QString printed = QString::fromUtf8(GetParam().printed);
    if (GetParam().ofThePrefix &&
        !QFile::exists(QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix/system.reg")))
        GTEST_SKIP() << "no fixture prefix";
    // The second search has only key names in scope, so a key there can be listed for nothing but
    // its own name, including the one the search starts from.
    for (const FindCase& c : {FindCase{"everything", "", All}, FindCase{"key names", "e", Keys}}) {
        SCOPED_TRACE(c.label);
        QStringList expected;
        // Keeps the key's own line, the lines of its values and those of the keys below. The TAB
        // or doubled backslash after the path is needed: a bare prefix test for Software would
        // also take in a sibling such as Software2.
        for (const QString& line : bruteForce(roots, c))
            if (line == printed || line.startsWith(printed + u'\t') ||
                line.startsWith(printed + u"\\\\"_qs))
                expected << line;
        // Guards against a key that matches nothing, for which two empty lists would agree.
        ASSERT_FALSE(expected.isEmpty());
        StringSink out;
        const bool matched =
            searchRegistry([&](const WarningSink& warn) { return openSources(sources, warn); },
                           FindPattern{QString::fromUtf8(c.pattern)}, c.scope, out, {}, 3,
                           QString::fromUtf8(GetParam().key));
        EXPECT_TRUE(matched);
        QStringList lines = QString::fromUtf8(out.bytes).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        EXPECT_EQ(lines, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindBelowAKey, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

TEST(Find, AKeyThatIsNotThereIsAnError) {
    StringSink out;
    // Gives roots with no keys in them, so the path cannot be resolved whatever it says.
    const OpenRoots open = [](const WarningSink&) { return Roots{}; };
    EXPECT_THROW(searchRegistry(open, FindPattern{QStringLiteral("x")}, {}, out, {}, 2,
                                QStringLiteral("HKCU\\Nowhere")),
                 SourceError);
    // The error must come before anything is written, not after part of the output.
    EXPECT_TRUE(out.bytes.isEmpty());
}

// A key of a source that changes on disk while it is searched: the first thread to list it sees
// `before` subkeys, the later ones `after`, so the threads number the keys apart. Subkey 4 holds
// a value that shows as more output than a thread may hold ahead of the writer.
class ChangingKey : public Key {
public:
    ChangingKey(std::size_t before, std::size_t after) : before_(before), after_(after) {}
    // The counter is read before it is incremented, so exactly one call gets before_ and all later
    // ones get after_. With 2 and 4 the calls return 2, 4, 4 and so on.
    std::size_t subkeyCount() override { return listings_++ == 0 ? before_ : after_; }
    QString subkeyName(std::size_t index) override { return QStringLiteral("Key%1").arg(index); }
    // Makes a new key at each call, so threads asking for the same index share nothing. The large
    // value is 12 << 20 bytes, or 12,582,912, which shows as roughly 36 MiB of text.
    std::shared_ptr<Key> subkey(std::size_t index) override {
        auto key = std::make_shared<MemoryKey>();
        // Shown as three characters a byte.
        if (index == 4)
            key->setValue({QStringLiteral("key"), regtype::Binary, QByteArray(12 << 20, 'x')});
        return key;
    }
    std::size_t valueCount() override { return 0; }
    QString valueName(std::size_t) override { return {}; }
    Value value(std::size_t) override { return {}; }

private:
    std::size_t before_;
    std::size_t after_;
    // Atomic because several threads may list the key at once, and only one of them may see zero.
    std::atomic<int> listings_ = 0;
};

struct ChangingCase {
    const char* label;
    std::size_t before;
    std::size_t after;
};

// Only a count above 4 reaches the subkey with the large value. With 2 and 4 neither listing does,
// so just the numbering differs; with 2 and 6 only a later listing does; with 6 and 2 only the
// first.
const ChangingCase changingCases[] = {
    {"more keys for a later thread", 2, 4},
    {"a later thread waiting for the writer with a piece the first never makes", 2, 6},
    {"fewer keys for a later thread", 6, 2},
};

class FindChanging : public ::testing::TestWithParam<ChangingCase> {};

TEST_P(FindChanging, IsAnErrorWhenTheThreadsSeeOtherKeys) {
    const OpenRoots open = [&](const WarningSink&) {
        Roots roots;
        auto root = std::make_shared<MemoryKey>();
        // Mounted one level below the root, so the root itself lists the same for every thread and
        // only this key changes.
        root->mount(QStringLiteral("Changing"),
                    std::make_shared<ChangingKey>(GetParam().before, GetParam().after));
        roots[static_cast<std::size_t>(Root::CurrentUser)] = root;
        return roots;
    };
    StringSink out;
    // Two threads are the fewest that can see different counts. The call must also return: a
    // thread left waiting for the writer would hang the test here.
    EXPECT_THROW(searchRegistry(open, FindPattern{QStringLiteral("key")}, {}, out, {}, 2),
                 SourceError);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindChanging, ::testing::ValuesIn(changingCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

TEST(Find, AnInvalidRegexIsAnErrorSayingWhere) {
    try {
        // The pattern is compiled in the constructor, so no search is needed to get the error.
        TextPattern(FindPattern{QStringLiteral("a(b"), true, false});
        ADD_FAILURE() << "no error";
    } catch (const PatternError& error) {
        // Looks for a part of the message only, the reason followed by the pattern, and leaves the
        // wording around it free.
        EXPECT_NE(std::string(error.what()).find("missing ): a(b"), std::string::npos)
            << error.what();
    }
}

} // namespace
} // namespace quernix
