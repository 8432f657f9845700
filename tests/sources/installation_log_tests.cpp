// A Windows installation made of real dirty hives beside their logs (skipped without the shared
// fixtures): each place shows its hive replayed, or as on disk with --no-logs.
#include "registry/hive/hive_file.h"
#include "registry/model/key_lookup.h"
#include "registry/sources/open_sources.h"
#include "tests/support/fixture_files.h"
#include "tests/support/key_dump.h"
#include "tests/support/source_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using namespace testing;

struct Place {
    const char* fixture; // the dirty hive among the shared fixtures
    const char* file;    // where it sits in the installation
    Root root;
    const char* path; // where it shows
};

const Place Places[] = {
    {"dirty-system-win10", "Windows/System32/config/SYSTEM", Root::LocalMachine,
     "SYSTEM\\ControlSet001"},
    {"real-ntuser-win11-dirty.dat", "Users/alice/NTUSER.DAT", Root::Users, "alice"},
    {"real-usrclass-win10-dirty.dat", "Users/alice/AppData/Local/Microsoft/Windows/UsrClass.dat",
     Root::Users, "alice_Classes"},
};

class InstallationWithLogs : public ::testing::TestWithParam<hive::Logs> {
protected:
    void SetUp() override {
        if (!testing::sharedHives().exists())
            GTEST_SKIP() << "no shared fixtures at " << QUERNIX_SHARED_FIXTURES;
        for (const Place& place : Places) {
            const QString file = dir_.filePath(QString::fromLatin1(place.file));
            QDir().mkpath(QFileInfo(file).path());
            ASSERT_FALSE(testing::placeHiveWithLogs(QString::fromLatin1(place.fixture),
                                                    QFileInfo(file).dir(),
                                                    QFileInfo(file).fileName())
                             .isEmpty());
        }
    }
    QTemporaryDir dir_;
};

TEST_P(InstallationWithLogs, ShowsEachHiveAsItsLogsLeaveIt) {
    SourceRequest request;
    request.sources = {dir_.path()};
    request.logs = GetParam();
    QStringList warnings;
    Roots roots = openSources(request, [&](const QString& w) { warnings << w; });
    for (const Place& place : Places) {
        const QString file = dir_.filePath(QString::fromLatin1(place.file));
        const auto shown = keyAt(roots, place.root, QString::fromLatin1(place.path));
        ASSERT_TRUE(shown) << place.path;
        auto hive = hive::openFile(file, {}, GetParam()).root;
        if (place.root == Root::LocalMachine)
            hive = findKeyPath(hive, u"ControlSet001");
        const auto onDisk = hive::openFile(file, {}, hive::Logs::Ignore).root;
        // The installation's view adds links (Software\Classes, Hardware Profiles\Current);
        // compare what the hive itself holds.
        const QStringList shownLines = testing::dumpTree(shown);
        for (const QString& line : testing::dumpTree(hive))
            EXPECT_TRUE(shownLines.contains(line)) << place.path << ": " << line.toStdString();
        if (GetParam() == hive::Logs::Apply) {
            EXPECT_NE(testing::dumpTree(hive), testing::dumpTree(onDisk)) << place.path;
        }
        const bool told = warnings.join(u'\n').contains(file + QStringLiteral(": recovered from"));
        EXPECT_EQ(told, GetParam() == hive::Logs::Apply) << warnings.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, InstallationWithLogs,
                         ::testing::Values(hive::Logs::Apply, hive::Logs::Ignore),
                         [](const auto& info) {
                             return info.param == hive::Logs::Apply ? "Applied" : "NoLogs";
                         });

} // namespace
} // namespace quernix
