// A real client reads our export as we mean it: the fixture prefix's HKEY_CURRENT_USER, imported
// with Wine's own regedit into a fresh prefix and exported back by it, holds the same keys and
// values. Runs where Wine and xvfb-run are installed, skipped elsewhere.
#include "app/commands/atomic_file.h"
#include "registry/model/memory_key.h"
#include "registry/model/tree_walk.h"
#include "registry/names/names.h"
#include "registry/regfile/reg_file.h"
#include "registry/regfile/tree_export.h"
#include "registry/sources/open_sources.h"
#include "tests/support/utf16.h"
#include "tests/support/wine_run.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

const QString EdgePath = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quernix Edge");
constexpr std::size_t EdgeDepth = 2;

// Each key and value below the key, a line each, names folded: Wine keeps the letter case of
// keys that its fresh prefix already holds.
QSet<QString> foldedLines(std::shared_ptr<Key> key, const QString& path, std::size_t depth) {
    QSet<QString> lines;
    walkTree(std::move(key), path, depth,
             [&](const WalkedKey& walked) {
                 const QString path = foldedName(walked.path);
                 lines.insert(path);
                 for (std::size_t i = 0; i < walked.key.valueCount(); ++i) {
                     const Value value = walked.key.value(i);
                     lines.insert(QStringLiteral("%1 | %2 | %3 | %4")
                                      .arg(path, foldedName(value.name))
                                      .arg(value.type)
                                      .arg(QString::fromLatin1(value.data.toHex(','))));
                 }
                 return true;
             },
             {});
    return lines;
}

QByteArray every256Bytes() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Values that only hex keeps as they are, and names that need escapes.
std::shared_ptr<Key> edgeKey() {
    using testing::utf16z;
    auto key = std::make_shared<MemoryKey>();
    for (Value value : std::vector<Value>{
             {"all bytes", regtype::Binary, every256Bytes()},
             {"CR LF NUL", regtype::Sz, utf16z(QString::fromUtf16(u"a\r\nb\0c", 6))},
             {"no NUL", regtype::Sz, QByteArray("a\0b\0", 4)},
             {"odd length", regtype::Sz, QByteArray("a\0b", 3)},
             {"outside the plane \U0001F600", regtype::Sz, utf16z("\U0001F600 \u00e9\u4e2d")},
             {"empty", regtype::Binary, {}},
             {"empty text", regtype::Sz, {}},
             {"unknown type", 0x12345678u, QByteArray("\x01\x02", 2)},
             {"none", regtype::None, QByteArray("\xff", 1)},
             {"short dword", regtype::Dword, QByteArray("\x01\x02", 2)},
             {"dword", regtype::Dword, QByteArray("\x01\x02\x03\x84", 4)},
             {"qword", regtype::Qword, QByteArray(8, '\x7f')},
             {"expand", regtype::ExpandSz, utf16z("%PATH%;C:\\x")},
             {"multi", regtype::MultiSz, QByteArray("a\0\0\0b\0\0\0\0\0", 10)},
             {"quote \" and backslash \\", regtype::Sz, utf16z("\"\\")},
             {"line\nbreak\rname", regtype::Sz, utf16z("x")},
             {QString::fromUtf16(u"NUL\0inside", 10), regtype::Sz, utf16z("left out")},
             {"", regtype::Sz, utf16z("unnamed")},
             {"long", regtype::Binary, QByteArray(3000, '\x5a')},
         })
        key->setValue(std::move(value));
    key->child(QStringLiteral("Sub \u00c4rger [x]"));
    key->child(QString::fromUtf16(u"NUL\0key", 7))
        ->setValue({"v", regtype::Sz, utf16z("left out")});
    key->child(QStringLiteral("Zeta after the NULs"))->setValue({"v", regtype::Sz, utf16z("kept")});
    return key;
}

// Names of the edge values that Wine's regedit /S does not store as they are: it ends string data
// lacking its NUL with one.
const QStringList LostByWinesImport = {"no NUL", "odd length"};
// Names of the edge values that Wine's regedit /E cannot write back as they are.
const QStringList LostByWinesExport = {"CR LF NUL", "empty text", "no NUL", "odd length",
                                       "short dword"};

// Every line of ours is among the lines of the key, but those of values named in `lost`.
void expectHeld(const QSet<QString>& ours, std::shared_ptr<Key> key, const QStringList& lost) {
    ASSERT_TRUE(key);
    const QSet<QString> held = foldedLines(std::move(key), QStringLiteral("HKEY_CURRENT_USER"), 0);
    QStringList missing;
    for (const QString& line : ours) {
        const bool isLost = std::any_of(lost.begin(), lost.end(), [&](const QString& name) {
            return line.startsWith(foldedName(EdgePath) + QStringLiteral(" | ") + foldedName(name) +
                                   QStringLiteral(" | "));
        });
        if (!isLost && !held.contains(line))
            missing << line;
    }
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " lines missing, among them:\n"
                                   << missing.mid(0, 20).join(u'\n').toStdString();
}

TEST(WineRegedit, ImportsOurExportAsWeMeanIt) {
    const QString prefix = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (!QFile::exists(prefix + QStringLiteral("/user.reg")))
        GTEST_SKIP() << "no fixture prefix at " << prefix.toStdString();
    if (!testing::wineInstalled())
        GTEST_SKIP() << "Wine or xvfb-run is not installed (scripts/deps.sh --tests installs them)";

    SourceRequest request;
    request.sources = QStringList{prefix};
    const Roots roots = openSources(request, {});
    const auto& currentUser = roots[static_cast<std::size_t>(Root::CurrentUser)];
    ASSERT_TRUE(currentUser);
    QTemporaryDir dir;
    {
        AtomicFile file(dir.filePath(QStringLiteral("ours.reg")));
        regfile::RegWriter writer(file.sink(), regfile::ExportEncoding::Utf16);
        writer.header();
        regfile::writeKeyTree(writer, currentUser, QStringLiteral("HKEY_CURRENT_USER"), 0, {});
        QStringList warnings;
        regfile::writeKeyTree(writer, edgeKey(), EdgePath, EdgeDepth,
                              [&](const QString& warning) { warnings << warning; });
        // Our export leaves out the names holding a NUL, at which Wine's regedit would stop
        // reading the file, losing all that follows.
        EXPECT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
        writer.finish();
        file.commit();
    }

    const testing::WineRun wine =
        testing::runWine(dir.path(), dir.filePath(QStringLiteral("prefix")),
                         QStringLiteral("wine regedit /S ours.reg && "
                                        "wine regedit /E theirs.reg HKEY_CURRENT_USER"));
    ASSERT_TRUE(wine.finished) << "Wine took over 280 s";
    ASSERT_EQ(wine.status, 0) << wine.output.toStdString();

    QSet<QString> ours = foldedLines(currentUser, QStringLiteral("HKEY_CURRENT_USER"), 0);
    for (const QString& line : foldedLines(edgeKey(), EdgePath, EdgeDepth))
        if (!line.contains(QChar(0)))
            ours.insert(line);
    ASSERT_TRUE(ours.contains(foldedName(EdgePath) + QStringLiteral(" | ALL BYTES | 3 | ") +
                              QString::fromLatin1(every256Bytes().toHex(','))));

    // What Wine stored, read from the files of its prefix: every byte as we meant it, but for
    // string data without its NUL, to which Wine's regedit adds one.
    request.sources = QStringList{dir.filePath(QStringLiteral("prefix"))};
    const Roots stored = openSources(request, {});
    expectHeld(ours, stored[static_cast<std::size_t>(Root::CurrentUser)], LostByWinesImport);

    // What Wine's regedit exports back. It writes a string as text up to its first NUL and any
    // DWORD as dword:, so the values made to need hex are not expected to survive its export.
    const Roots theirs = regfile::openFile(dir.filePath(QStringLiteral("theirs.reg")), {});
    expectHeld(ours, theirs[static_cast<std::size_t>(Root::CurrentUser)], LostByWinesExport);
}

} // namespace
} // namespace quernix
