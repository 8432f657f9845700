/*
 * Runs the registry comparison over pairs of trees held in memory and checks the .reg text it
 * writes, its summary counts and its warnings. A test gets its two Roots by parsing export text or
 * by growing MemoryKey chains, has the difference written through a RegWriter into a ByteSink, and
 * reads the bytes after finish(). The paired cases apply the written text over the old export and
 * expect the new tree, so they need not spell the text out. The others pin down exact lines, links
 * that loop, the depth limit and names that cannot be written.
 */
#include "registry/diff/tree_diff.h"
#include "registry/model/memory_key.h"
#include "registry/names/limits.h"
#include "registry/regfile/reg_file.h"
#include "tests/support/apply_diff.h"
#include "tests/support/registry_views.h"
#include "tests/support/tree_lines.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace quernix::diff {
namespace {

using regfile::ExportEncoding;

// Collects the writer's output in memory, appending the pieces in the order they come. The tests
// read bytes only after the writer's finish().
class ByteSink : public regfile::OutputSink {
public:
    void write(const char* data, std::size_t size) override {
        bytes.append(data, static_cast<qsizetype>(size));
    }
    QByteArray bytes;
};

// Puts the header before the body, so an empty body is still an export, one that holds no keys;
// FromNothing and ToNothing rest on that.
QByteArray exportText(const char* body) {
    return QByteArray("Windows Registry Editor Version 5.00\n\n") + body;
}

Roots read(const QByteArray& text) {
    return regfile::readBytes(text, QStringLiteral("test.reg"), {});
}

struct Written {
    QByteArray bytes;
    Summary summary;
};

// Makes one complete file: header, difference, finish(), in that order. The names old and new are
// what warnings call the two sources; no receiver for warnings is given here, so tests that look
// at warnings call writeDifference themselves.
Written difference(const Roots& before, const Roots& after, ExportEncoding encoding) {
    ByteSink sink;
    regfile::RegWriter writer(sink, encoding);
    writer.header();
    const Summary summary =
        writeDifference(before, after, {QStringLiteral("old"), QStringLiteral("new")}, writer, {});
    writer.finish();
    return {sink.bytes, summary};
}

QString text(const Written& written, ExportEncoding encoding) {
    if (encoding == ExportEncoding::Utf8)
        return QString::fromUtf8(written.bytes);
    // The size is in bytes, while fromUtf16 counts 16-bit units, hence the halving: ff fe 57 00 is
    // 4 bytes but 2 units. fromUtf16 takes the byte order from the mark at the start.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(written.bytes.constData()),
                              written.bytes.size() / 2);
}

// Keys added, removed and changed; values added, removed and changed.
struct Counts {
    // The cases fill these by position. A key counts as changed when both sides hold it and its
    // own values differ; gaining or losing a subkey does not change the parent. Values inside
    // added and removed keys are counted as well.
    std::size_t keysAdded, keysRemoved, keysChanged, valuesAdded, valuesRemoved, valuesChanged;
};

struct PairCase {
    const char* name;
    const char* before; // export lines after the header
    const char* after;
    Counts counts;
};

// Keys that a path merely passes through count too. In DeepRemoval the keys B, C, D, E and X go,
// which makes 5, with the values e, x and y, which makes 3. In UnnamedValue, A changes its value,
// B loses one and C is new with one: 1 key added, 2 changed, and 1 value each added, removed and
// changed. TypeChangedSameBytes holds the same bytes on both sides, so the type alone must make a
// change.
const PairCase PairCases[] = {
    {"Same",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n",
     {0, 0, 0, 0, 0, 0}},
    {"ValueAdded",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n\"w\"=\"new\"\n",
     {0, 0, 1, 1, 0, 0}},
    {"ValueRemoved",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n\"w\"=\"old\"\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"w\"=\"old\"\n",
     {0, 0, 1, 0, 1, 0}},
    {"DataChanged",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,02,03\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:01,02,04\n",
     {0, 0, 1, 0, 0, 1}},
    {"TypeChangedSameBytes",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"%PATH%\"\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\n",
     {0, 0, 1, 0, 0, 1}},
    {"DataLengthChanged",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:00\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:00,00\n",
     {0, 0, 1, 0, 0, 1}},
    {"KeysAddedWithSubkeys",
     "[HKEY_LOCAL_MACHINE\\A]\n",
     "[HKEY_LOCAL_MACHINE\\A\\B\\C]\n\"c\"=dword:00000003\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"b\"="
     "\"2\"\n"
     "[HKEY_LOCAL_MACHINE\\A\\D]\n",
     {3, 0, 0, 2, 0, 0}},
    {"DeepRemoval",
     "[HKEY_LOCAL_MACHINE\\A\\B\\C\\D\\E]\n\"e\"=dword:00000005\n[HKEY_LOCAL_MACHINE\\A\\B\\X]\n"
     "\"x\"=\"1\"\n\"y\"=\"2\"\n[HKEY_LOCAL_MACHINE\\A\\Kept]\n",
     "[HKEY_LOCAL_MACHINE\\A\\Kept]\n",
     {0, 5, 0, 0, 3, 0}},
    {"RootLevelKeysAddedAndRemoved",
     "[HKEY_CURRENT_USER\\Gone]\n\"g\"=\"1\"\n",
     "[HKEY_USERS\\.DEFAULT\\Here]\n",
     {2, 1, 0, 0, 1, 0}},
    {"EmptyKeys",
     "[HKEY_LOCAL_MACHINE\\Empty1]\n",
     "[HKEY_LOCAL_MACHINE\\Empty2]\n",
     {1, 1, 0, 0, 0, 0}},
    {"UnnamedValue",
     "[HKEY_LOCAL_MACHINE\\A]\n@=\"old\"\n[HKEY_LOCAL_MACHINE\\B]\n@=\"gone\"\n",
     "[HKEY_LOCAL_MACHINE\\A]\n@=\"new\"\n[HKEY_LOCAL_MACHINE\\B]\n[HKEY_LOCAL_MACHINE\\C]\n"
     "@=hex(0):\n",
     {1, 0, 2, 1, 1, 1}},
    {"Unicode",
     "[HKEY_CURRENT_USER\\Ünïcødé\\日本]\n\"名前\"=\"値\"\n\"smile\"=\"😀\"\n",
     "[HKEY_CURRENT_USER\\Ünïcødé\\日本]\n\"名前\"=\"新しい値\"\n\"smile\"=\"😀\"\n"
     "[HKEY_CURRENT_USER\\Ünïcødé\\Ελληνικά]\n\"😀\"=\"Ω\"\n",
     {1, 0, 1, 1, 0, 1}},
    {"LetterCaseOnlyIsTheSameName",
     "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Value\"=dword:00000001\n",
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vendor]\n\"VALUE\"=dword:00000001\n",
     {0, 0, 0, 0, 0, 0}},
    {"LetterCaseOnlyWithNewData",
     "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"Value\"=\"a\"\n",
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VENDOR]\n\"VALUE\"=\"b\"\n",
     {0, 0, 1, 0, 0, 1}},
    {"NonAsciiLetterCase",
     "[HKEY_LOCAL_MACHINE\\Ärger]\n\"Öl\"=\"1\"\n",
     "[HKEY_LOCAL_MACHINE\\ÄRGER]\n\"ÖL\"=\"1\"\n",
     {0, 0, 0, 0, 0, 0}},
    {"HexFallbacks",
     "[HKEY_LOCAL_MACHINE\\A]\n\"lines\"=\"one\"\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"lines\"=hex(1):6f,00,0a,00,0d,00,00,00\n"
     "\"odd\"=hex(1):41,00,42\n\"multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
     "\"qword\"=hex(b):01,02,03,04,05,06,07,08\n\"unknown\"=hex(12345):ff\n"
     "\"nul\"=hex(1):61,00,00,00,62,00,00,00\n\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,"
     "0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,"
     "28,29,2a,2b,2c,2d,2e,2f\n",
     {0, 0, 1, 6, 0, 1}},
    {"QuotesAndBackslashesInNames",
     "[HKEY_LOCAL_MACHINE\\A]\n",
     "[HKEY_LOCAL_MACHINE\\A]\n\"say \\\"hi\\\"\"=\"C:\\\\Windows\\\\\"\n"
     "[HKEY_LOCAL_MACHINE\\A\\key with ] and [ and \"]\n",
     {1, 0, 1, 1, 0, 0}},
    {"SeveralRootsInterleaved",
     "[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n[HKEY_LOCAL_MACHINE\\B]\n[HKEY_LOCAL_MACHINE\\D]\n"
     "[HKEY_CURRENT_CONFIG\\X]\n\"x\"=dword:00000000\n",
     "[HKEY_CLASSES_ROOT\\.txt]\n@=\"txtfile\"\n[HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\C]\n"
     "[HKEY_LOCAL_MACHINE\\D]\n\"d\"=\"\"\n[HKEY_CURRENT_CONFIG\\X]\n\"x\"=dword:00000001\n",
     {2, 1, 2, 1, 0, 1}},
    {"FromNothing",
     "",
     "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=dword:00000001\n[HKEY_CURRENT_USER\\C]\n@=\"c\"\n",
     {3, 0, 0, 2, 0, 0}},
    {"ToNothing",
     "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=dword:00000001\n[HKEY_CURRENT_USER\\C]\n",
     "",
     {0, 3, 0, 0, 1, 0}},
};

// gtest finds this by the argument's type, so it has to stay in the namespace of PairCase. A
// failing case is then shown by its name instead of as raw bytes.
void PrintTo(const PairCase& pair, std::ostream* out) {
    *out << pair.name;
}

class PairDiff : public ::testing::TestWithParam<std::tuple<PairCase, ExportEncoding>> {};

// Importing the diff over OLD gives exactly NEW, and the summary counts what changed.
TEST_P(PairDiff, ApplyingItGivesNew) {
    const auto& [pair, encoding] = GetParam();
    // Kept as text, since applyDiff below takes the old export's bytes, while the comparison takes
    // parsed trees.
    const QByteArray before = exportText(pair.before);
    const Roots after = read(exportText(pair.after));
    const Written written = difference(read(before), after, encoding);

    // The written bytes themselves are put to use here, so a line that comes out wrong shows up as
    // a warning or as a tree unlike the new one.
    const testing::Applied applied = testing::applyDiff(before, written.bytes);
    EXPECT_EQ(applied.warnings, QStringList());
    // Where names differ in letter case alone, the diff writes nothing and the applied tree keeps
    // the old spelling, Software against SOFTWARE. The two sides can then be equal only if
    // treeLines pays no heed to letter case.
    EXPECT_EQ(testing::treeLines(applied.roots), testing::treeLines(after))
        << text(written, encoding).toStdString();

    const Counts& counts = pair.counts;
    const Summary& summary = written.summary;
    EXPECT_EQ(summary.keys.added, counts.keysAdded);
    EXPECT_EQ(summary.keys.removed, counts.keysRemoved);
    EXPECT_EQ(summary.keys.changed, counts.keysChanged);
    EXPECT_EQ(summary.values.added, counts.valuesAdded);
    EXPECT_EQ(summary.values.removed, counts.valuesRemoved);
    EXPECT_EQ(summary.values.changed, counts.valuesChanged);
    // Key counts suffice: a value that was added, removed or changed lies in a key that is itself
    // counted as added, removed or changed.
    const bool same = counts.keysAdded + counts.keysRemoved + counts.keysChanged == 0;
    EXPECT_EQ(summary.same(), same);
    if (same) {
        // A bracket would open a key line, and equal sources must leave nothing but the header.
        EXPECT_FALSE(text(written, encoding).contains(u'['));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairDiff,
                         ::testing::Combine(::testing::ValuesIn(PairCases),
                                            ::testing::Values(ExportEncoding::Utf16,
                                                              ExportEncoding::Utf8)),
                         [](const auto& info) {
                             // gtest needs test names to be unique, and each pair runs in both
                             // encodings, so the encoding becomes part of the name.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == ExportEncoding::Utf8 ? "_Utf8"
                                                                                     : "_Utf16");
                         });

// The lines themselves: one [-KEY] for the highest key gone, NEW's own spelling of names, the
// values of a key both hold that are new, changed or gone, and keys in the window's order.
TEST(DiffText, WritesOnlyWhatChanged) {
    const Roots before = read(exportText("[HKEY_LOCAL_MACHINE\\Software\\Old\\Deep\\Deeper]\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Same]\n\"s\"=\"1\"\n"
                                         "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"keep\"=\"k\"\n"
                                         "\"drop\"=\"d\"\n\"change\"=dword:00000001\n"));
    const Roots after = read(exportText("[HKEY_LOCAL_MACHINE\\Software\\same]\n\"S\"=\"1\"\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n\"keep\"=\"k\"\n"
                                        "\"change\"=dword:00000002\n\"add\"=\"a\"\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\New]\n"
                                        "@=\"n\"\n"));
    const Written written = difference(before, after, ExportEncoding::Utf8);
    // Same and same, with values s and S, differ in letter case alone and so write no line, and
    // neither does the unchanged keep. New follows its parent Vendor in a section of its own.
    EXPECT_EQ(text(written, ExportEncoding::Utf8).toStdString(),
              "Windows Registry Editor Version 5.00\n\n"
              "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\n"
              "\"drop\"=-\n"
              "\"change\"=dword:00000002\n"
              "\"add\"=\"a\"\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\New]\n"
              "@=\"n\"\n\n");
}

// A link back to a key above it would make the tree endless: the walk compares it as an empty
// key, says so, and ends.
TEST(DiffWalk, LinkLeadingBackIsComparedEmpty) {
    // The key is mounted below itself under two names. Followed without end, the path would run
    // Loop\Again\Again and so on.
    const auto loop = std::make_shared<MemoryKey>();
    loop->setValue(Value{QStringLiteral("v"), regtype::Dword, QByteArray(4, '\1')});
    loop->mount(QStringLiteral("Again"), loop);
    loop->mount(QStringLiteral("AndAgain"), loop);
    Roots before = emptyRoots();
    // The cast relies on emptyRoots() filling the roots with MemoryKey objects; a static cast
    // would not notice another type.
    std::static_pointer_cast<MemoryKey>(rootOf(before, Root::LocalMachine))
        ->mount(QStringLiteral("Loop"), loop);
    // Again stands here as an empty key, which is what the link in old is compared as, so the two
    // match. AndAgain has no counterpart and counts as removed.
    const Roots after = read(exportText("[HKEY_LOCAL_MACHINE\\Loop\\Again]\n"
                                        "[HKEY_LOCAL_MACHINE\\Loop]\n\"v\"=dword:01010101\n"));
    ByteSink sink;
    regfile::RegWriter writer(sink, ExportEncoding::Utf8);
    QStringList warnings;
    const Summary summary =
        writeDifference(before, after, {QStringLiteral("old"), QStringLiteral("new")}, writer,
                        [&](const QString& warning) { warnings << warning; });
    writer.finish();
    // The links are cut after the walk, which needs them, but before the checks, since a failing
    // ASSERT returns from the test at once and would leave the cycle in memory.
    loop->removeSubkey(QStringLiteral("Again")); // the loop owns itself until broken
    loop->removeSubkey(QStringLiteral("AndAgain"));
    EXPECT_EQ(summary.keys.removed, 1u); // Loop\AndAgain
    // Had Again been read as Loop itself, its value v would be missing from the empty key in new,
    // and this would be 1.
    EXPECT_EQ(summary.keys.changed, 0u);
    // One warning for each of the two links. This is an ASSERT because the next lines index into
    // the list.
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("HKEY_LOCAL_MACHINE\\Loop\\Again")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("in old")));
}

// Keys deeper than a registry allows are left out of the comparison, with a warning, so a
// difference down there is not seen.
TEST(DiffWalk, StopsAtTheDepthLimit) {
    // Builds 600 keys named k, one below the other, with a value in the lowest. Two chains made
    // with different numbers differ there and nowhere else.
    const auto chain = [](std::uint32_t bottom) {
        Roots roots = emptyRoots();
        auto key = std::static_pointer_cast<MemoryKey>(rootOf(roots, Root::LocalMachine));
        for (std::size_t depth = 0; depth < 600; ++depth)
            key = key->child(QStringLiteral("k"));
        // QByteArray copies the four bytes, so nothing points at the parameter once the lambda
        // returns.
        key->setValue(Value{QStringLiteral("v"), regtype::Dword,
                            QByteArray(reinterpret_cast<const char*>(&bottom), 4)});
        return roots;
    };
    ByteSink sink;
    regfile::RegWriter writer(sink, ExportEncoding::Utf8);
    QStringList warnings;
    const Summary summary =
        writeDifference(chain(1), chain(2), {QStringLiteral("old"), QStringLiteral("new")}, writer,
                        [&](const QString& warning) { warnings << warning; });
    writer.finish();
    // The sources do differ, 1 against 2 at level 600, but that lies below the limit and must not
    // count.
    EXPECT_TRUE(summary.same());
    // Both chains run past the limit at the same place, and that gives one warning, not one for
    // each side.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("512")));
}

// One side holds 300 more levels below a key 300 levels down that both hold: only the levels
// down to the registry's 512 count, whether the walk starts at the roots or at the deep key.
struct DeepCase {
    const char* name;
    bool added;      // the deeper side is the new one
    bool fromTheKey; // compared by itself, as --key compares it
};

const DeepCase DeepCases[] = {
    {"AddedBelowAKeyBothHold", true, false},
    {"RemovedBelowAKeyBothHold", false, false},
    {"AddedKeyComparedByItself", true, true},
    {"RemovedKeyComparedByItself", false, true},
};

class DeepChange : public ::testing::TestWithParam<DeepCase> {};

// Goes down length levels and returns the lowest key. child() gives the subkey of that name,
// making it if it is not there; a length of 0 returns the key passed in.
std::shared_ptr<MemoryKey> chainBelow(std::shared_ptr<MemoryKey> key, const QString& name,
                                      std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        key = key->child(name);
    return key;
}

TEST_P(DeepChange, CountsTheDepthLimitFromTheRoot) {
    const DeepCase& c = GetParam();
    // Serves twice: as the depth of the chain both sides hold, and as the number of further levels
    // on the deeper side.
    constexpr std::size_t SharedDepth = 300;
    const auto rootKey = [](Roots& roots) {
        return std::static_pointer_cast<MemoryKey>(rootOf(roots, Root::LocalMachine));
    };
    Roots shallow = emptyRoots();
    Roots deep = emptyRoots();
    chainBelow(rootKey(shallow), QStringLiteral("k"), SharedDepth);
    const auto deepTop =
        chainBelow(rootKey(deep), QStringLiteral("k"), SharedDepth)->child(QStringLiteral("x"));
    // deepTop is itself the first of the 300 further levels, at depth 301, so 299 more bring the
    // chain to depth 600.
    chainBelow(deepTop, QStringLiteral("x"), SharedDepth - 1);

    ByteSink sink;
    regfile::RegWriter writer(sink, ExportEncoding::Utf8);
    QStringList warnings;
    const WarningSink warn = [&](const QString& warning) { warnings << warning; };
    const SourceNames names{QStringLiteral("old"), QStringLiteral("new")};
    Summary summary;
    if (c.fromTheKey) {
        QString path = QStringLiteral("HKEY_LOCAL_MACHINE");
        for (std::size_t i = 0; i < SharedDepth; ++i)
            path += QStringLiteral("\\k");
        path += QStringLiteral("\\x");
        // The side without the key is passed as null. The depth has to be given along with the
        // path, 301 here: counted from 0, the 300 levels of this subtree would stay under the
        // limit and none would be cut off.
        summary = writeKeyDifference(c.added ? nullptr : deepTop, c.added ? deepTop : nullptr, path,
                                     SharedDepth + 1, names, writer, warn);
    } else {
        summary = c.added ? writeDifference(shallow, deep, names, writer, warn)
                          : writeDifference(deep, shallow, names, writer, warn);
    }
    writer.finish();

    // With a limit of 512 this is 212: levels 301 to 512 count, and the 88 from 513 to 600 do not.
    const std::size_t counted = MaxKeyDepth - SharedDepth;
    // Removed keys are counted one by one, though a single line deletes them together.
    EXPECT_EQ(c.added ? summary.keys.added : summary.keys.removed, counted);
    // A root's name holds no backslash and each level below it adds one, so the backslashes in a
    // key line give the key's depth.
    qsizetype deepestKey = 0;
    for (const QString& line : QString::fromUtf8(sink.bytes).split(u'\n'))
        if (line.startsWith(u'['))
            deepestKey = std::max(deepestKey, line.count(u'\\'));
    if (c.added) {
        // Added keys have lines of their own, so the deepest line shows where the walk stopped:
        // exactly at the limit, with that level still written.
        EXPECT_EQ(deepestKey, qsizetype(MaxKeyDepth));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("512")));
    } else {
        EXPECT_EQ(deepestKey, qsizetype(SharedDepth + 1)); // the one [-KEY] line
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepChange, ::testing::ValuesIn(DeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A key no [path] line can name is left out with what lies below, saying what is wrong with its
// name in export's words, whether it is added whole or held by both sides; the keys beside it are
// compared.
struct UnnamableCase {
    const char* label;
    // A QString carries its length, so the name a, NUL, b keeps its three units; a plain C string
    // would end at the NUL.
    QString name;
    const char* reason;
    // When true, the walk meets the key while comparing two keys that both exist; when false,
    // while writing a key that is new.
    bool inBoth;
};

// Prints the label because the name itself may be empty or hold a line break or a NUL.
void PrintTo(const UnnamableCase& c, std::ostream* out) {
    *out << c.label;
}

class UnnamableKey : public ::testing::TestWithParam<UnnamableCase> {};

TEST_P(UnnamableKey, IsLeftOutSayingWhy) {
    const UnnamableCase& c = GetParam();
    // Builds one source: Parent with the subkey Kept and, if asked for, the unnamable key with
    // Below under it. The data goes into both values, so sources built with different data differ
    // in Kept and, where both have it, in Below.
    const auto side = [&](char data, bool withName) {
        Roots roots = emptyRoots();
        const auto parent = std::static_pointer_cast<MemoryKey>(rootOf(roots, Root::LocalMachine))
                                ->child(QStringLiteral("Parent"));
        const Value value{QStringLiteral("v"), regtype::Dword, QByteArray(4, data)};
        if (withName)
            parent->child(c.name)->child(QStringLiteral("Below"))->setValue(value);
        parent->child(QStringLiteral("Kept"))->setValue(value);
        return roots;
    };
    // The data differs on purpose. Kept must then appear in the diff, which proves that the walk
    // goes on beside the unnamable key, and Below would appear too if that key were not left out.
    const Roots before = side('\2', c.inBoth);
    const Roots after = side('\1', true);
    ByteSink sink;
    regfile::RegWriter writer(sink, ExportEncoding::Utf8);
    QStringList warnings;
    writeDifference(before, after, {QStringLiteral("old"), QStringLiteral("new")}, writer,
                    [&](const QString& warning) { warnings << warning; });
    writer.finish();
    // Comparing whole lists asks for exactly one warning, even when both sources hold the key, and
    // none for Below. For the empty name the path ends in its backslash:
    // HKEY_LOCAL_MACHINE\Parent\: a key whose name is empty cannot be written, and so on.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("HKEY_LOCAL_MACHINE\\Parent\\") + c.name +
                                    QStringLiteral(": ") + QString::fromUtf8(c.reason) +
                                    QStringLiteral(" cannot be written; left out with what "
                                                   "lies below")});
    const QString written = QString::fromUtf8(sink.bytes);
    EXPECT_TRUE(written.contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\Parent\\Kept]")))
        << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("Below"))) << written.toStdString();
}

// Written as it stands, the name a\b would read as a key b below a key a, and a line break would
// split the [path] line in two.
INSTANTIATE_TEST_SUITE_P(
    Names, UnnamableKey,
    ::testing::Values(UnnamableCase{"empty", QString(), "a key whose name is empty", true},
                      UnnamableCase{"empty_added", QString(), "a key whose name is empty", false},
                      UnnamableCase{"backslash", QStringLiteral("a\\b"),
                                    "a key name holding a backslash, a line break or a NUL", true},
                      UnnamableCase{"line_break", QStringLiteral("a\nb"),
                                    "a key name holding a backslash, a line break or a NUL", true},
                      UnnamableCase{"nul", QString::fromUtf16(u"a\0b", 3),
                                    "a key name holding a backslash, a line break or a NUL", true}),
    [](const auto& info) { return std::string(info.param.label); });

// UTF-8 cannot carry half a surrogate pair: the diff says so instead of naming a value wrongly
// without a word.
TEST(DiffWalk, WarnsOfNamesUtf8CannotCarry) {
    Roots after = emptyRoots();
    // The value sits on the root key itself, which both sources hold, so its name is met as an
    // added value and not as part of an added key.
    std::static_pointer_cast<MemoryKey>(rootOf(after, Root::LocalMachine))
        ->setValue(Value{QString(QChar(0xD800)), regtype::Dword, QByteArray(4, '\0')});
    // The same trees go through both encodings. UTF-16 can write the lone unit D800 as it is, so a
    // warning there would be a false alarm.
    for (const auto encoding : {ExportEncoding::Utf8, ExportEncoding::Utf16}) {
        ByteSink sink;
        regfile::RegWriter writer(sink, encoding);
        QStringList warnings;
        writeDifference(emptyRoots(), after, {QStringLiteral("old"), QStringLiteral("new")}, writer,
                        [&](const QString& warning) { warnings << warning; });
        // finish() is not called, as the text is not looked at; the warning has to come while the
        // difference is being written.
        EXPECT_EQ(warnings.size(), encoding == ExportEncoding::Utf8 ? 1 : 0);
    }
}

} // namespace
} // namespace quernix::diff
