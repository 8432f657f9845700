/*
 * Checks how text in Wine's registry format becomes a tree of keys. Small bodies go through
 * read(), which puts a fixed header above them, and the resulting names and warnings are compared
 * with exact lists. A second group feeds bytes that must be refused with an exception. The last
 * test generates one big file, loads it with a thread count of one and of eight, and walks both
 * trees to show that they agree.
 */
#include "registry/control/registry_control.h"
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "registry/wine/wine_key.h"
#include "registry/wine/wine_reader.h"
#include "registry/wine/wine_scan.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/registry_views.h"
#include "tests/support/utf16.h"

#include <gtest/gtest.h>

using namespace quernix;
using namespace quernix::testing;

namespace {

const QByteArray Header =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

// Warnings are kept in the order they were raised, so a test can check their order and number as
// well as their text.
struct Read {
    std::shared_ptr<Key> root;
    QStringList warnings;
};

Read read(const QByteArray& body) {
    Read result;
    result.root = wine::readBytes(Header + body, "test.reg", [&](const QString& warning) {
                      result.warnings.append(warning);
                  }).root;
    return result;
}

// A link's SymbolicLinkValue as Wine writes it.
QByteArray linkTo(const QString& target) {
    // hex(6) holds raw bytes, so the target is written as UTF-16 bytes joined by commas. The text
    // has no key line of its own and belongs directly under one.
    return "#link\n\"SymbolicLinkValue\"=hex(6):" + quernix::testing::utf16(target).toHex(',') +
           "\n";
}

TEST(WineReader, NamedKeysHaveTheirParents) {
    // Neither A nor A\B has a line of its own; both must come into being as parents of C. The
    // number after a closing bracket must not end up in the name.
    const Read r = read("[A\\\\B\\\\C] 1\n\"v\"=dword:00000001\n[D] 2\n");
    EXPECT_EQ(subkeyNames(*r.root), QStringList({"A", "D"}));
    ASSERT_TRUE(findKeyPath(r.root, "A\\B"));
    EXPECT_EQ(subkeyNames(*findKeyPath(r.root, "A\\B")), QStringList({"C"}));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "A\\B\\C")), QStringList({"v"}));
    EXPECT_TRUE(r.warnings.isEmpty());
}

TEST(WineReader, KeyLinesSharingLeadingBytes) {
    const Read r = read("[A\\\\B]\n[A\\\\BC]\n[A\\\\B\\\\C]\n[A\\\\B\\x5cZ]\n[A\\\\B\\x5c]\n"
                        "[A\\\\\\x42\\\\E]\n[A]\n[A\\\\B\\\\C]\n[A\\\\B\\\\]\n");
    EXPECT_EQ(subkeyNames(*findKeyPath(r.root, "A")), QStringList({"B", "BC"}));
    EXPECT_EQ(subkeyNames(*findKeyPath(r.root, "A\\B")), QStringList({"C", "E", "Z"}));
    EXPECT_EQ(r.warnings,
              QStringList({"test.reg:9: malformed key name; the key and its values are skipped",
                           "test.reg:13: malformed key name; the key and its values are skipped"}));
}

TEST(WineReader, SubkeysInNameOrderWithCaseVariantsMerged) {
    const Read r =
        read("[beta]\n\"x\"=\"1\"\n[Alpha]\n[gamma]\n[BETA]\n\"y\"=\"2\"\n[a_b]\n[AB]\n");
    // Names are ordered as if in upper case: B (0x42), L (0x4C), _ (0x5F) gives AB, Alpha, a_b.
    // Lower case would put a_b first, as _ comes before b (0x62). [BETA] adds to the key already
    // there, which keeps its first spelling.
    EXPECT_EQ(subkeyNames(*r.root), QStringList({"AB", "Alpha", "a_b", "beta", "gamma"}));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "Beta")), QStringList({"x", "y"}));
}

TEST(WineReader, ValuesKeepFileOrderAndALaterValueReplacesAnEarlierOne) {
    const Read r = read("[K]\n\"b\"=\"1\"\n@=\"d\"\n\"a\"=\"2\"\n\"B\"=\"3\"\n");
    auto key = findKeyPath(r.root, "K");
    // "B" takes over the place of "b" at the front, but brings its own spelling and data.
    EXPECT_EQ(valueNames(*key), QStringList({"B", "", "a"}));
    EXPECT_EQ(valueAt(*key, "b")->data, utf16z("3"));
}

TEST(WineReader, EmptyKeyNameIsTheTopKey) {
    // An empty path is valid and means the root, unlike an empty name inside a longer path, which
    // is refused.
    const Read r = read("[] 1\n\"top\"=dword:00000007\n");
    EXPECT_EQ(valueNames(*r.root), QStringList({"top"}));
}

TEST(WineReader, ALinkShowsItsTarget) {
    // \Registry\Machine is where the header places this file's keys, so the target is the key Real
    // in the same body.
    const Read r = read("[Real\\\\Inner]\n[Real]\n\"v\"=dword:00000002\n[Via]\n" +
                        linkTo("\\Registry\\Machine\\Real"));
    auto via = findKeyPath(r.root, "Via");
    ASSERT_TRUE(via);
    EXPECT_EQ(subkeyNames(*via), QStringList({"Inner"}));
    EXPECT_EQ(valueNames(*via), QStringList({"v"}));
    // A path must also be able to continue through the link to a key below its target.
    EXPECT_TRUE(findKeyPath(r.root, "Via\\Inner"));
}

TEST(WineReader, LinksAreFollowedInsideATargetPath) {
    // Resolving Deep meets Current, itself a link, halfway: Current\Profiles\Current becomes
    // Set1\Profiles\Current, which holds p. The prefix is spelt in two ways, so it must match
    // regardless of case.
    const Read r = read("[Set1\\\\Profiles\\\\Current]\n\"p\"=\"1\"\n[Current]\n" +
                        linkTo("\\REGISTRY\\MACHINE\\Set1") + "[Deep]\n" +
                        linkTo("\\Registry\\Machine\\Current\\Profiles\\Current"));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "Deep")), QStringList({"p"}));
}

TEST(WineReader, DanglingAndLoopingLinksShowEmptyKeys) {
    // Self names itself, and Ping and Pong name each other, so following them has to stop
    // somewhere. Bare is marked as a link but has no target.
    const Read r = read("[Dangling]\n" + linkTo("\\Registry\\Machine\\Nowhere") + "[Self]\n" +
                        linkTo("\\Registry\\Machine\\Self") + "[Ping]\n" +
                        linkTo("\\Registry\\Machine\\Pong") + "[Pong]\n" +
                        linkTo("\\Registry\\Machine\\Ping") + "[Outside]\n" +
                        linkTo("\\Registry\\User\\S-1-5-21\\Software") + "[Bare]\n#link\n");
    for (const char* name : {"Dangling", "Self", "Ping", "Pong", "Outside", "Bare"}) {
        auto key = findKeyPath(r.root, name);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(key->subkeyCount(), 0u) << name;
        // The link's own SymbolicLinkValue must not show up as a value, even when the target can't
        // be reached.
        EXPECT_EQ(key->valueCount(), 0u) << name;
    }
}

TEST(WineReader, MalformedLinesAreSkippedWithOneWarningEach) {
    const Read r = read("[Good]\n"               // line 5
                        "\"a\"=dword:1\n"        // 6
                        "\"bad\"=dword:nothex\n" // 7
                        "\"hex\"=hex:00,zz,\\\n" // 8, continuing on 9
                        "  01,02\n"              // 9
                        "garbage\n"              // 10
                        "[Broken\n"              // 11
                        "\"lost\"=\"1\"\n"       // 12
                        "[Also\\\\\\\\Empty]\n"  // 13
                        "[Fine]\n"               // 14
                        "\"b\"=\"2\"\n");        // 15
    EXPECT_EQ(
        r.warnings,
        QStringList({"test.reg:7: malformed value, skipped", "test.reg:8: malformed value, skipped",
                     "test.reg:10: unrecognised line, skipped",
                     "test.reg:11: malformed key name; the key and its values are skipped",
                     "test.reg:13: malformed key name; the key and its values are skipped"}));
    EXPECT_EQ(subkeyNames(*r.root), QStringList({"Fine", "Good"}));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "Good")), QStringList({"a"}));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "Fine")), QStringList({"b"}));
}

TEST(WineReader, ValueBeforeAnyKeyIsWarnedAbout) {
    const Read r = read("\"early\"=\"1\"\n[K]\n");
    EXPECT_EQ(r.warnings, QStringList({"test.reg:5: value outside any key, skipped"}));
}

TEST(WineReader, TruncatedContinuationLosesOnlyThatValue) {
    // The text ends right after the backslash, with no line to join. The value is dropped whole
    // rather than kept as 01 02.
    const Read r = read("[K]\n\"ok\"=\"1\"\n\"cut\"=hex:01,02,\\");
    EXPECT_EQ(r.warnings, QStringList({"test.reg:7: malformed value, skipped"}));
    EXPECT_EQ(valueNames(*findKeyPath(r.root, "K")), QStringList({"ok"}));
}

// A value left continuing does not swallow the key line after it.
TEST(WineReader, AKeyLineEndsABrokenContinuation) {
    for (const QByteArray continued : {"hex:01,02,\\\n", "hex:01,\\\n  02,\\\n"}) {
        const Read r = read("[A]\n\"h\"=" + continued + "[B]\n\"v\"=\"b\"\n");
        EXPECT_EQ(r.warnings, QStringList({"test.reg:6: malformed value, skipped"}));
        EXPECT_EQ(valueNames(*findKeyPath(r.root, "A")), QStringList());
        ASSERT_TRUE(findKeyPath(r.root, "B")) << continued.toStdString();
        EXPECT_EQ(valueNames(*findKeyPath(r.root, "B")), QStringList({"v"}));
    }
}

TEST(WineReader, CrLfLinesRead) {
    // Header is not used here, so that the signature line ends in CRLF too. The backslash is
    // followed by \r, and must still continue the value.
    const QByteArray text = "WINE REGISTRY Version 2\r\n[K]\r\n\"v\"=hex:01,\\\r\n  02\r\n";
    QStringList warnings;
    auto root = wine::readBytes(text, "crlf.reg", [&](const QString& w) { warnings << w; }).root;
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(valueAt(*findKeyPath(root, "K"), "v")->data, QByteArray("\x01\x02"));
}

struct BadFile {
    QByteArray bytes;
    const char* reason;
};

class NotAWineFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(NotAWineFile, IsRefusedNamingTheFile) {
    try {
        // The warning callback is empty: the refusal has to arrive as an exception, and FAIL() is
        // reached only if the call returns.
        wine::readBytes(GetParam().bytes, "/some/where/system.reg", {});
        FAIL() << "no error";
    } catch (const SourceError& error) {
        const QString message = QString::fromStdString(error.what());
        EXPECT_TRUE(message.startsWith("/some/where/system.reg: ")) << error.what();
        EXPECT_TRUE(message.contains(GetParam().reason)) << error.what();
    }
}

// The signature must be the very first bytes, so a byte order mark before it is enough for a
// refusal. The last case passes the signature and fails on the line after it.
INSTANTIATE_TEST_SUITE_P(
    Files, NotAWineFile,
    ::testing::Values(BadFile{"", "not a Wine registry file"},
                      BadFile{"REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n", "not a Wine registry file"},
                      BadFile{"WINE REGISTRY Version 1\n", "not a Wine registry file"},
                      BadFile{"\xef\xbb\xbfWINE REGISTRY Version 2\n", "not a Wine registry file"},
                      BadFile{"regf\0\0\0\0", "not a Wine registry file"},
                      BadFile{"WINE REGISTRY Version 2\n#arch=pdp11\n",
                              "line 2: unknown architecture"}));

// A file large enough to be read in several parts: keys out of order, keys named again
// in other parts, and links across parts.
QByteArray largeFile() {
    QByteArray text = Header;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4000; ++i) {
            // 7919 and 4000 have no common factor, so each round visits the numbers 0 to 3999
            // once, out of order: 0, 3919, 3838 and so on.
            const int n = (i * 7919) % 4000;
            // The group follows from the number, so an item gets the same path in each round:
            // Item5 is in Group5, Item40 in Group3.
            text += "[Software\\\\Group" + QByteArray::number(n % 37) + "\\\\Item" +
                    QByteArray::number(n) + "] 1\n";
            text += "\"round" + QByteArray::number(round) + "\"=dword:0000000" +
                    QByteArray::number(round) + "\n";
            // The value runs over two lines, so a newline is not always a place where the text can
            // be cut between values.
            text += "\"Data\"=hex:" + QByteArray(150, 'a').toHex(',') + ",\\\n  01,02\n";
        }
        text += "[Software\\\\Linked" + QByteArray::number(round) + "]\n" +
                linkTo("\\Registry\\Machine\\Software\\Group" + QString::number(round));
    }
    return text;
}

std::vector<QString> walkAll(const std::shared_ptr<Key>& root, WalkTotals& totals) {
    // The walk goes through RegistryControl, which takes a full set of roots, so the tree is
    // placed among otherwise empty ones.
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = root;
    RegistryControl control(roots);
    std::vector<QString> paths;
    totals = walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine),
                      [&](const QString& path) { paths.push_back(path); });
    return paths;
}

TEST(WineReader, ReadingInPartsGivesTheSameTree) {
    const QByteArray text = largeFile();
    ASSERT_GT(text.size(), 4 << 20);
    auto load = [&](unsigned threads) {
        QStringList warnings;
        auto loaded = wine::detail::loadWineFile(
            holdBytes(text), "large.reg", [&](const QString& w) { warnings << w; }, threads);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        return loaded;
    };
    auto one = load(1);
    auto many = load(8);
    // Without this check the comparison below could pass with both files read in one piece.
    EXPECT_GT(many.tree->chunks().size(), 1u);
    auto rootOfFile = [](const wine::detail::LoadedFile& loaded) {
        auto space = std::make_shared<wine::detail::WineNamespace>();
        // Link targets start with \Registry\Machine, so the tree has to be mounted under that name
        // for them to resolve.
        space->mount({"Machine"}, loaded.tree);
        return wine::detail::makeKey(space, {loaded.tree.get(), loaded.tree->root()});
    };
    WalkTotals oneTotals, manyTotals;
    const auto onePaths = walkAll(rootOfFile(one), oneTotals);
    const auto manyPaths = walkAll(rootOfFile(many), manyTotals);
    // The vectors are compared element by element, so the order of the walk counts as well as the
    // set of paths.
    EXPECT_EQ(onePaths, manyPaths);
    EXPECT_EQ(oneTotals.values, manyTotals.values);
    EXPECT_EQ(oneTotals.dataLength, manyTotals.dataLength);
    // Each item was named three times: its three rounds' values and one Data.
    auto item = findKeyPath(rootOfFile(many), "Software\\Group5\\Item5");
    ASSERT_TRUE(item);
    // Round 0 adds round0 and Data; later rounds replace Data in place and append their own value.
    // Joining the parts must keep that file order.
    EXPECT_EQ(valueNames(*item), QStringList({"round0", "Data", "round1", "round2"}));
    EXPECT_EQ(findKeyPath(rootOfFile(many), "Software\\Linked2")->subkeyCount(),
              findKeyPath(rootOfFile(many), "Software\\Group2")->subkeyCount());
}

} // namespace
