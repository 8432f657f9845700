// A real client imports what quernix recover writes: the export of the deleted shell bags of a
// real UsrClass.dat, imported with Wine's own regedit into a fresh prefix, holds every key at the
// path written with its values. Runs where Wine and xvfb-run are installed, skipped elsewhere.
#include "registry/model/key_lookup.h"
#include "registry/model/tree_walk.h"
#include "registry/regfile/reg_file.h"
#include "registry/sources/open_sources.h"
#include "tests/support/fixture_files.h"
#include "tests/support/wine_run.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// The key's values as "path | name | type | hex data", a line each.
QStringList valueLines(Key& key, const QString& path) {
    QStringList lines;
    for (std::size_t i = 0; i < key.valueCount(); ++i) {
        const Value value = key.value(i);
        lines << QStringLiteral("%1 | %2 | %3 | %4")
                     .arg(path, value.name)
                     .arg(value.type)
                     .arg(QString::fromLatin1(value.data.toHex()));
    }
    return lines;
}

// Each key below the root (its path without the root's name), and its values.
QStringList keyLines(const std::shared_ptr<Key>& root) {
    QStringList lines;
    walkTree(root, QString(), 0,
             [&](const WalkedKey& walked) {
                 lines << walked.path.mid(1) << valueLines(walked.key, walked.path.mid(1));
                 return true;
             },
             {});
    return lines;
}

TEST(WineRegedit, ImportsRecoveredShellBagsAtTheirPaths) {
    const QString hive =
        testing::sharedHives().filePath(QStringLiteral("real-usrclass-win7-deleted-bags.dat"));
    if (!QFile::exists(hive))
        GTEST_SKIP() << "no shared fixtures";
    if (!testing::wineInstalled())
        GTEST_SKIP() << "Wine or xvfb-run is not installed (scripts/deps.sh --tests installs them)";
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("recovered.reg"));
    QProcess recover;
    recover.start(QStringLiteral(QUERNIX_PROGRAM),
                  {QStringLiteral("recover"), QStringLiteral("--format"), QStringLiteral("reg"),
                   QStringLiteral("-o"), ours, hive});
    ASSERT_TRUE(recover.waitForFinished(60000));
    ASSERT_EQ(recover.exitCode(), 0) << recover.readAllStandardError().toStdString();
    const Roots written = regfile::openFile(ours, {});
    const QStringList expected = keyLines(written[std::size_t(Root::CurrentUser)]);
    const QString bags = QStringLiteral(
        "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU\\1\\0\\0");
    ASSERT_TRUE(expected.contains(bags)) << expected.join(u'\n').toStdString();

    const testing::WineRun wine =
        testing::runWine(dir.path(), dir.filePath(QStringLiteral("prefix")),
                         QStringLiteral("wine regedit /S recovered.reg"));
    ASSERT_TRUE(wine.finished) << "Wine took over 280 s";
    ASSERT_EQ(wine.status, 0) << wine.output.toStdString();

    SourceRequest request;
    request.sources = QStringList{dir.filePath(QStringLiteral("prefix"))};
    const Roots stored = openSources(request, {});
    const auto user = stored[std::size_t(Root::CurrentUser)];
    ASSERT_TRUE(user);
    QStringList missing;
    for (const QString& line : expected) {
        const QString path = line.section(QStringLiteral(" | "), 0, 0);
        const std::shared_ptr<Key> key = findKeyPath(user, path);
        if (!key || (line != path && !valueLines(*key, path).contains(line)))
            missing << line;
    }
    EXPECT_TRUE(missing.isEmpty())
        << missing.size() << " of " << expected.size() << " lines missing, among them:\n"
        << missing.mid(0, 20).join(u'\n').toStdString();
}

} // namespace
} // namespace quernix
