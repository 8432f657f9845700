// Every kind of source, exported and opened again, shows the same tree key for key and value for
// value, in both encodings.
#include "app/commands/atomic_file.h"
#include "registry/model/source_error.h"
#include "registry/regfile/tree_export.h"
#include "registry/sources/open_sources.h"
#include "tests/support/hive_writer.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/source_files.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"
#include "tests/support/utf16.h"
#include "tests/support/window_tree.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using regfile::ExportEncoding;
using testing::utf16z;

QString sharedFixture(const QString& relative) {
    return QStringLiteral(QUERNIX_SHARED_FIXTURES "/") + relative;
}

// The tree of the sources, its export in the encoding opened again, and the warnings of both.
struct RoundTrip {
    // Lines as windowTree gives them: a key's line is its path, and a value's line begins with its
    // key's path and " | ". Being plain strings, they outlast the sources and the temporary
    // folder.
    std::vector<std::string> before;
    std::vector<std::string> after;
    QStringList warnings;
};

// Opens the sources, writes them to a temporary .reg file and opens that in turn. Warnings from
// both openings and from the writing land in one list, so a test that expects an exact list covers
// all three steps.
RoundTrip roundTrip(const QStringList& sources, ExportEncoding encoding) {
    RoundTrip trip;
    const WarningSink warn = [&](const QString& w) { trip.warnings << w; };
    SourceRequest request;
    request.sources = sources;
    const Roots roots = openSources(request, warn);
    trip.before = testing::windowTree(roots);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.reg"));
    {
        // The file appears under its name at commit(), so finish() has to come first to hand over
        // the last bytes, and commit() before the export is opened below.
        AtomicFile out(file);
        regfile::RegWriter writer(out.sink(), encoding);
        writer.header();
        regfile::writeRoots(writer, roots, warn);
        writer.finish();
        out.commit();
    }
    // The request is used again with just its sources replaced, so both openings run with the same
    // settings.
    request.sources = QStringList{file};
    trip.after = testing::windowTree(openSources(request, warn));
    return trip;
}

// The order of the lines counts as well as their content. An ASSERT leaves this helper but not the
// calling test, and a failure in UTF-16 means that UTF-8 is not tried.
void expectSameTree(const QStringList& sources) {
    for (const auto encoding : {ExportEncoding::Utf16, ExportEncoding::Utf8}) {
        const RoundTrip trip = roundTrip(sources, encoding);
        // Two empty trees would compare equal, so a source that opened as nothing must fail here.
        EXPECT_FALSE(trip.before.empty());
        // The sizes must match before the loop, which indexes both lists by the length of the
        // first. Warnings are printed to explain a failure; by themselves they do not fail the
        // test.
        ASSERT_EQ(trip.after.size(), trip.before.size())
            << (encoding == ExportEncoding::Utf8 ? "UTF-8" : "UTF-16") << "\n"
            << trip.warnings.join(u'\n').toStdString();
        for (std::size_t i = 0; i < trip.before.size(); ++i)
            ASSERT_EQ(trip.after[i], trip.before[i]) << "line " << i;
    }
}

// Taken as little-endian text, the bytes d8 d9 make 0xd9d8, a high surrogate followed by another
// high one (0xdbda). Such data would not survive a pass through UTF-8 text, so it has to travel as
// hex.
QByteArray every256Bytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Values that only hex keeps as they are, and names that need escapes, in a hive hivex writes.
void writeEdgeHive(const QString& file) {
    using testing::HiveValue;
    // Types are given as registry numbers: 0 none, 1 text, 2 expandable, 3 binary, 4 dword, 7
    // multi-string, 11 qword. Data with zeros inside carries an explicit length, since a
    // QByteArray made from the bare literal would end at the first zero: "a\0b" with length 3 is
    // text of odd length, not the single byte a.
    const std::vector<HiveValue> values = {
        {"all bytes", 3, every256Bytes()},
        {"all bytes as text", 1, every256Bytes()},
        {"CR LF NUL", 1, utf16z(QString::fromUtf16(u"a\r\nb\0c", 6))},
        {"no NUL", 1, QByteArray("a\0b\0", 4)},
        {"odd length", 1, QByteArray("a\0b", 3)},
        {"outside the plane \U0001F600", 1, utf16z("\U0001F600 \u00e9\u4e2d")},
        {"half a pair", 1, utf16z(QString(QChar(0xDC00)))},
        {"empty", 3, {}},
        {"empty text", 1, {}},
        {"unknown type", 0x12345678u, QByteArray("\x01\x02", 2)},
        {"none", 0, QByteArray("\xff", 1)},
        {"short dword", 4, QByteArray("\x01\x02", 2)},
        {"dword", 4, QByteArray("\x01\x02\x03\x04", 4)},
        {"qword", 11, QByteArray(8, '\x7f')},
        {"expand", 2, utf16z("%PATH%;C:\\x")},
        {"multi", 7, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
        {"quote \" and backslash \\", 1, utf16z("\"\\")},
        {"line\nbreak\rname", 1, utf16z("x")},
        {"", 1, utf16z("unnamed")},
        {"long", 3, QByteArray(3000, '\x5a')},
    };
    // Brackets, an equals sign and quotes all mean something in an export's lines, yet in a key's
    // name they must come back as plain characters.
    testing::writeHivexHive(file, QStringLiteral("EDGE"),
                            {{QStringLiteral("Values"), values},
                             {QStringLiteral("Mixed Case\\sub"), {}},
                             {QStringLiteral("\u00c4rger [x] = \"y\""), {}}});
}

TEST(ExportRoundTrip, EdgeValuesInAHive) {
    QTemporaryDir dir;
    const QString hive = dir.filePath(QStringLiteral("EDGE"));
    writeEdgeHive(hive);
    expectSameTree({hive});
}

// A key whose name is empty (real hives hold odd names) cannot be named in an export's [path]
// line: it is left out with what lies below it, saying so, and the rest reads back whole.
TEST(ExportRoundTrip, KeyWithAnEmptyNameIsLeftOutSayingSo) {
    QTemporaryDir dir;
    const QString hive = dir.filePath(QStringLiteral("ODD"));
    const Value value{QStringLiteral("v"), regtype::Sz, utf16z("x")};
    // The same subkey goes below both the nameless key and Later. Seeing it again under Later
    // shows that one branch was dropped, not everything of that name.
    const testing::TreeKey below{QStringLiteral("Below"), {}, {value}};
    testing::writeFile(hive, testing::writeHive({QStringLiteral("ROOT"),
                                                 {{QStringLiteral("Key3"),
                                                   {{QString(), {below}, {value}},
                                                    {QStringLiteral("Later"), {below}, {value}}},
                                                   {value}},
                                                  {QStringLiteral("Key4"), {}, {value}}},
                                                 {}})
                                 .bytes);
    for (const auto encoding : {ExportEncoding::Utf16, ExportEncoding::Utf8}) {
        const RoundTrip trip = roundTrip({hive}, encoding);
        // A nameless key's path ends in the separator after its parent, here \Key3\, which is how
        // its line is found.
        const auto empty =
            std::find_if(trip.before.begin(), trip.before.end(), [](const std::string& line) {
                return QString::fromStdString(line).endsWith(QStringLiteral("\\Key3\\"));
            });
        ASSERT_NE(empty, trip.before.end());
        const std::string emptyPath = *empty;
        std::vector<std::string> kept;
        std::copy_if(trip.before.begin(), trip.before.end(), std::back_inserter(kept),
                     [&](const std::string& line) {
                         return line != emptyPath && !line.starts_with(emptyPath + "\\") &&
                                !line.starts_with(emptyPath + " | ");
                     });
        EXPECT_EQ(trip.after, kept);
        // A single warning stands for the whole branch; neither the key below it nor the values
        // add another, and opening the two files adds none.
        EXPECT_EQ(trip.warnings,
                  QStringList{QString::fromStdString(emptyPath) +
                              QStringLiteral(": a key whose name is empty cannot be written; "
                                             "left out with what lies below")});
    }
}

TEST(ExportRoundTrip, FixtureWinePrefix) {
    const QString prefix = sharedFixture(QStringLiteral("wine-prefix"));
    // The prefix is a shared fixture that a checkout may lack, so its absence skips the test
    // instead of failing it.
    if (!QFile::exists(prefix + QStringLiteral("/system.reg")))
        GTEST_SKIP() << "no fixture prefix at " << prefix.toStdString();
    expectSameTree({prefix});
}

TEST(ExportRoundTrip, TestInstallation) {
    QTemporaryDir dir;
    testing::writeTestInstallation(dir.path());
    expectSameTree({dir.path()});
}

// Holds the export in memory for the link test, which checks the written text itself and not the
// tree read back from it.
class StringSink : public regfile::OutputSink {
public:
    void write(const char* data, std::size_t size) override { bytes.append(data, qsizetype(size)); }
    QByteArray bytes;
};

// A link back up to its own parent is written where the window shows it, once and empty.
TEST(ExportLinks, ALinkToAnAncestorIsWrittenOnceEmpty) {
    QTemporaryDir dir;
    // The copy is named system.reg because the folder is opened as a source, the way a Wine prefix
    // would be.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUERNIX_WINE_REGRESSIONS "/link-to-ancestor.reg"),
                            dir.filePath(QStringLiteral("system.reg"))));
    QStringList warnings;
    SourceRequest request;
    request.sources = QStringList{dir.path()};
    // Warnings from opening are dropped here, so the count below covers the writing alone.
    const Roots roots = openSources(request, {});
    StringSink sink;
    regfile::RegWriter writer(sink, ExportEncoding::Utf8);
    writer.header();
    // The result is true despite the warning: writing the link as an empty key does not count as
    // leaving something out.
    EXPECT_TRUE(regfile::writeRoots(writer, roots, [&](const QString& w) { warnings << w; }));
    writer.finish();
    // B's line is followed by a blank line and then directly by C, which shows that B has no
    // values and no keys under it. C's value shows that writing goes on after the link.
    EXPECT_TRUE(sink.bytes.contains("\n[HKEY_LOCAL_MACHINE\\A\\B]\n\n[HKEY_LOCAL_MACHINE\\A\\C]\n"
                                    "\"v\"=dword:00000001\n"))
        << sink.bytes.toStdString();
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("HKEY_LOCAL_MACHINE\\A\\B: a link that leads "
                                                      "back")))
        << warnings[0].toStdString();
}

class ExportSeed : public ::testing::TestWithParam<std::string> {};

TEST_P(ExportSeed, RoundTrips) {
    expectSameTree({QString::fromStdString(GetParam())});
}

// Called while GoogleTest sets up its parameterized tests, before any test body runs. Should the
// folder yield no .reg file, GoogleTest reports the empty suite as a failure, as nothing here
// allows it.
std::vector<std::string> seedExports() {
    std::vector<std::string> files;
    const QDir seeds(QStringLiteral(QUERNIX_REGFILE_SEEDS));
    for (const QString& name : seeds.entryList({QStringLiteral("*.reg")}, QDir::Files))
        files.push_back(seeds.filePath(name).toStdString());
    return files;
}

// Tests are named after the file without its folder and last suffix, so two seeds need base names
// that differ.
INSTANTIATE_TEST_SUITE_P(
    Seeds, ExportSeed, ::testing::ValuesIn(seedExports()), [](const auto& info) {
        return testing::testName(
            QFileInfo(QString::fromStdString(info.param)).completeBaseName().toStdString());
    });

// The real hives beside the checkout, .xz ones unpacked once per run; transaction logs and the
// files that are no hive are left out.
QDir hiveDir() {
    return QDir(sharedFixture(QStringLiteral("hives")));
}

std::vector<std::string> realHives() {
    std::vector<std::string> names;
    // Sorted by name to keep the order of tests steady. A missing folder gives an empty list, not
    // an error.
    for (const QString& name : hiveDir().entryList(QDir::Files, QDir::Name))
        if (!name.contains(QStringLiteral(".LOG")) && !name.endsWith(QStringLiteral(".md")) &&
            !name.startsWith(QStringLiteral("not-")))
            names.push_back(name.toStdString());
    return names;
}

// Gives the hive's own path if it is not compressed, otherwise a path inside scratch, which must
// outlive its use. An empty string means that unpacking failed.
QString unpacked(const QString& name, const QTemporaryDir& scratch) {
    if (!name.endsWith(QStringLiteral(".xz")))
        return hiveDir().filePath(name);
    // Takes off the three characters of .xz, so SYSTEM.xz becomes SYSTEM.
    const QString target = scratch.filePath(name.chopped(3));
    QProcess xz;
    xz.setStandardOutputFile(target);
    xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), hiveDir().filePath(name)});
    // waitForFinished() is also false when xz could not be started or runs past 60 seconds, so a
    // missing tool ends up here as well.
    if (!xz.waitForFinished(60000) || xz.exitCode() != 0)
        return QString();
    return target;
}

// Hives holding what no export can: a key name with a backslash or a NUL in it (at a NUL Wine's
// regedit stops reading the file), two subkeys of one name. Their export says so.
struct Unexportable {
    // The name as realHives() lists it, compared whole; a compressed hive would need its .xz here.
    const char* hive;
    // A part of the warning that must turn up somewhere among those of the round trip.
    const char* warning;
};
const Unexportable unexportable[] = {
    {"yarp-bogus-key-names", "cannot be written"},
    {"yarp-duplicate-subkeys", "cannot keep them apart"},
    {"hivex-special", "a key name holding a backslash, a line break or a NUL cannot be written"},
};

class RealHiveExport : public ::testing::TestWithParam<std::string> {};
// The list of real hives may be empty, which GoogleTest would otherwise report as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealHiveExport);

TEST_P(RealHiveExport, RoundTrips) {
    QTemporaryDir scratch;
    const QString file = unpacked(QString::fromStdString(GetParam()), scratch);
    ASSERT_FALSE(file.isEmpty()) << "cannot unpack " << GetParam() << " (is xz installed?)";
    try {
        // A first opening just to find out whether the file is a source at all. A SourceError
        // skips the test, so a file that is refused does not count as a failed round trip.
        SourceRequest request;
        request.sources = QStringList{file};
        openSources(request, {});
    } catch (const SourceError& e) {
        GTEST_SKIP() << "not a source that opens: " << e.what();
    }
    for (const Unexportable& hive : unexportable) {
        if (GetParam() == hive.hive) {
            const RoundTrip trip = roundTrip({file}, ExportEncoding::Utf16);
            // For these hives the trees must differ and the export must say why. One encoding is
            // enough for that, and the return keeps them from the comparison below, which they
            // could not pass.
            EXPECT_NE(trip.before, trip.after);
            EXPECT_TRUE(trip.warnings.join(u'\n').contains(QLatin1String(hive.warning)))
                << trip.warnings.join(u'\n').toStdString();
            return;
        }
    }
    expectSameTree({file});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealHiveExport, ::testing::ValuesIn(realHives()),
                         [](const auto& info) { return testing::testName(info.param); });

} // namespace
} // namespace quernix
