// Our reader against hivex on the real hives beside the checkout (skipped without them).
#include "hivex_oracle.h"
#include "registry/hive/hive_file.h"
#include "registry/model/source_error.h"
#include "tests/support/key_dump.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix::hive {
namespace {

QDir fixtureDir() {
    return QDir(QStringLiteral(QUERNIX_SHARED_FIXTURES "/hives"));
}

// Hives and the two files that are no hive; transaction logs are left to the log tests.
std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    for (const QString& name : fixtureDir().entryList(QDir::Files, QDir::Name))
        if (!name.contains(QStringLiteral(".LOG")) && !name.endsWith(QStringLiteral(".md")))
            names.push_back(name.toStdString());
    return names;
}

// The fixture as a plain file: .xz ones are unpacked once into a folder of this test run.
QString unpacked(const QString& name) {
    static QTemporaryDir scratch;
    if (!name.endsWith(QStringLiteral(".xz")))
        return fixtureDir().filePath(name);
    const QString target = scratch.filePath(name.chopped(3));
    if (!QFile::exists(target)) {
        QProcess xz;
        xz.setStandardOutputFile(target);
        xz.start(QStringLiteral("xz"), {QStringLiteral("-dc"), fixtureDir().filePath(name)});
        if (!xz.waitForFinished(60000) || xz.exitCode() != 0)
            return QString();
    }
    return target;
}

class RealHive : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealHive);

TEST_P(RealHive, ReadsAsHivexDoes) {
    const QString name = QString::fromStdString(GetParam());
    const QString path = unpacked(name);
    ASSERT_FALSE(path.isEmpty()) << "cannot unpack " << GetParam() << " (is xz installed?)";
    QStringList warnings;
    OpenedHive hive;
    try {
        // hivex shows the file as it stands, so the logs beside it stay unapplied here.
        hive = hive::openFile(
            path, [&](const QString& w) { warnings << w; }, Logs::Ignore);
    } catch (const SourceError& e) {
        // Only files that are no hive, or whose base block is unusable, are refused.
        EXPECT_TRUE(name.startsWith(QStringLiteral("not-")) ||
                    name == QStringLiteral("yarp-bad-baseblock"))
            << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
        return;
    }
    const testing::Comparison comparison = testing::compareWithHivex(path, hive.root);
    if (!comparison.hivexOpened) {
        // hivex refuses a damaged base block or bin outright (libregf too, for every such file
        // here); we read what is readable and say what is not.
        EXPECT_FALSE(testing::dumpTree(hive.root).isEmpty());
        EXPECT_FALSE(warnings.isEmpty());
        return;
    }
    EXPECT_TRUE(comparison.differences.isEmpty())
        << comparison.differences.join(u'\n').toStdString();
    const qsizetype leftOut = warnings.filter(QStringLiteral("left out")).size();
    if (comparison.hivexFailures == 0) {
        EXPECT_EQ(leftOut, 0) << warnings.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealHive, ::testing::ValuesIn(fixtureNames()),
                         [](const auto& info) { return testing::testName(info.param); });

TEST(RealHives, ArePresent) {
    if (!fixtureDir().exists())
        GTEST_SKIP() << "no shared fixtures at " << QUERNIX_SHARED_FIXTURES;
    EXPECT_FALSE(fixtureNames().empty());
}

TEST(RealHives, DirtyOnesSayTheirChangesMayBeMissing) {
    if (!fixtureDir().exists())
        GTEST_SKIP() << "no shared fixtures";
    QStringList warnings;
    const OpenedHive hive =
        hive::openFile(unpacked(QStringLiteral("real-ntuser-win10-dirty.dat.xz")),
                       [&](const QString& w) { warnings << w; });
    EXPECT_TRUE(hive.dirty);
    EXPECT_EQ(hive.embeddedName, QStringLiteral("\\Users\\AndrewRathbun\\ntuser.dat"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("recent changes")))
        << warnings[0].toStdString();
}

TEST(RealHives, TransactionLogsAreRefused) {
    if (!fixtureDir().exists())
        GTEST_SKIP() << "no shared fixtures";
    const QString log = fixtureDir().filePath(QStringLiteral("real-security-win11-dirty.LOG1"));
    try {
        hive::openFile(log, {});
        FAIL() << "a log opened as a hive";
    } catch (const SourceError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("transaction log")))
            << e.what();
    }
}

} // namespace
} // namespace quernix::hive
