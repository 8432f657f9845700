// A Windows installation made of real dirty hives beside their logs (skipped without the shared
// fixtures): each place shows its hive replayed, or as on disk with --no-logs.
#include "registry/hive/hive_file.h"
#include "registry/model/key_lookup.h"
#include "registry/sources/open_sources.h"
#include "tests/support/fixture_files.h"
#include "tests/support/key_dump.h"
#include "tests/support/source_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using namespace testing;

// Ties a fixture to its spot in the made installation and to the key where its content should
// show.
struct Place {
    const char* fixture; // the dirty hive among the shared fixtures
    const char* file;    // where it sits in the installation
    Root root;
    const char* path; // where it shows
};

// The SYSTEM hive is compared at ControlSet001, one level below its top key, while the two user
// hives show whole. The keys alice and alice_Classes follow from the folder name under Users.
const Place Places[] = {
    {"dirty-system-win10", "Windows/System32/config/SYSTEM", Root::LocalMachine,
     "SYSTEM\\ControlSet001"},
    {"real-ntuser-win11-dirty.dat", "Users/alice/NTUSER.DAT", Root::Users, "alice"},
    {"real-usrclass-win10-dirty.dat", "Users/alice/AppData/Local/Microsoft/Windows/UsrClass.dat",
     Root::Users, "alice_Classes"},
};

const char* const LogSuffixes[] = {".LOG1", ".LOG2"};

class DirtyInstallation : public ::testing::Test {
protected:
    // Lays out the installation anew for each test. A skip or a failed ASSERT in here also keeps
    // the test body from running.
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
            // A fixture placed as a link leads out of the installation; a copy lies inside.
            for (const char* suffix : LogSuffixes) {
                const QString log = file + QLatin1String(suffix);
                // Empty for a plain file and for a log that does not exist, so both are left as
                // they are.
                const QString target = QFileInfo(log).symLinkTarget();
                if (!target.isEmpty()) {
                    // The link goes first because QFile::copy does not overwrite. Removing it
                    // leaves its target alone, and the target's path was read before.
                    ASSERT_TRUE(QFile::remove(log) && QFile::copy(target, log))
                        << log.toStdString();
                }
            }
        }
    }
    // Opens the whole installation in the given log mode. Warnings and notes go to separate lists,
    // where told() and noted() search for part of a message.
    Roots open(hive::Logs logs) {
        SourceRequest request;
        request.sources = {dir_.path()};
        request.logs = logs;
        return openSources(request, WarningSink([&](const QString& w) { warnings_ << w; },
                                                [&](const QString& n) { notes_ << n; }));
    }
    bool told(const QString& warning) const { return warnings_.join(u'\n').contains(warning); }
    bool noted(const QString& note) const { return notes_.join(u'\n').contains(note); }

    QTemporaryDir dir_;
    QStringList warnings_;
    QStringList notes_;
};

// DirtyInstallation already derives from Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class InstallationWithLogs : public DirtyInstallation,
                             public ::testing::WithParamInterface<hive::Logs> {};

TEST_P(InstallationWithLogs, ShowsEachHiveAsItsLogsLeaveIt) {
    Roots roots = open(GetParam());
    for (const Place& place : Places) {
        const QString file = dir_.filePath(QString::fromLatin1(place.file));
        const auto shown = keyAt(roots, place.root, QString::fromLatin1(place.path));
        ASSERT_TRUE(shown) << place.path;
        // The reference is the same file opened directly in the same log mode.
        auto hive = hive::openFile(file, {}, GetParam()).root;
        // Goes down to the key this place shows, or the lines of the two dumps would start from
        // different keys.
        if (place.root == Root::LocalMachine)
            hive = findKeyPath(hive, u"ControlSet001");
        const auto onDisk = hive::openFile(file, {}, hive::Logs::Ignore).root;
        // The installation's view adds links (Software\Classes, Hardware Profiles\Current);
        // compare what the hive itself holds.
        const QStringList shownLines = testing::dumpTree(shown);
        // Checked in one direction only: every line of the hive has to show, but extra lines in
        // the view are allowed.
        for (const QString& line : testing::dumpTree(hive))
            EXPECT_TRUE(shownLines.contains(line)) << place.path << ": " << line.toStdString();
        // Makes sure that the logs change something. If they did not, the comparison above would
        // pass even when nothing was replayed.
        if (GetParam() == hive::Logs::Apply) {
            EXPECT_NE(testing::dumpTree(hive), testing::dumpTree(onDisk)) << place.path;
        }
        // The note has to appear when logs are applied and must be absent when they are ignored.
        EXPECT_EQ(noted(file + QStringLiteral(": recovered from")), GetParam() == hive::Logs::Apply)
            << notes_.join(u'\n').toStdString();
    }
}

// A log reached through a link out of the installation would replay another file's changes.
TEST_F(DirtyInstallation, LogsLinkedOutsideAreNotApplied) {
    QTemporaryDir elsewhere;
    for (const Place& place : Places) {
        const QString file = dir_.filePath(QString::fromLatin1(place.file));
        const QString log = file + QStringLiteral(".LOG2");
        // Named after the fixture, so the logs moved into one directory do not collide.
        const QString moved =
            elsewhere.filePath(QString::fromLatin1(place.fixture) + QStringLiteral(".LOG2"));
        // The log has to be moved before the link takes its name. All this happens before the
        // installation is opened.
        ASSERT_TRUE(QDir().rename(log, moved) && QFile::link(moved, log));
    }
    Roots roots = open(hive::Logs::Apply);
    for (const Place& place : Places) {
        const QString file = dir_.filePath(QString::fromLatin1(place.file));
        const auto shown = keyAt(roots, place.root, QString::fromLatin1(place.path));
        ASSERT_TRUE(shown) << place.path;
        // Logs are asked for, yet the hive as it is on disk is the reference: with .LOG2 leading
        // outside, .LOG1 inside is not replayed either.
        auto onDisk = hive::openFile(file, {}, hive::Logs::Ignore).root;
        if (place.root == Root::LocalMachine)
            onDisk = findKeyPath(onDisk, u"ControlSet001");
        const QStringList shownLines = testing::dumpTree(shown);
        for (const QString& line : testing::dumpTree(onDisk))
            EXPECT_TRUE(shownLines.contains(line)) << place.path << ": " << line.toStdString();
        EXPECT_FALSE(noted(file + QStringLiteral(": recovered from")));
        // The refused log is reported as a warning, so the user learns why the hive shows without
        // its latest changes.
        EXPECT_TRUE(told(file + QStringLiteral(".LOG2: leads to ")))
            << warnings_.join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, InstallationWithLogs,
                         ::testing::Values(hive::Logs::Apply, hive::Logs::Ignore),
                         [](const auto& info) {
                             // Gives the two runs readable names in place of the default numbers.
                             return info.param == hive::Logs::Apply ? "Applied" : "NoLogs";
                         });

} // namespace
} // namespace quernix
