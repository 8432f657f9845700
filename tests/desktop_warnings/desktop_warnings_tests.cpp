// Which source each of the window's warnings is about, and where the list of them is kept.
#include "app/desktop_warnings/desktop_notice.h"
#include "app/desktop_warnings/warning_log.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace quernix {
namespace {

// One warning and the short source name it must be counted under. Each case feeds a log of its
// own, so the order of the cases does not matter.
struct SourceCase {
    const char* label;
    const char* warning;
    const char* source;
};

// The sources as a command line names them: a folder with a trailing slash, a relative file.
const QStringList Sources{u"/home/u/.wine/"_qs, u"hives/SYSTEM"_qs, u"/mnt/c"_qs};

// The text in front of the message is matched against Sources, and the last part of the matching
// path is the name: "/home/u/.wine/user.reg" lies below "/home/u/.wine/", so it counts as ".wine".
// A position such as ":5" or ":0x1020" is no part of the name. "/mnt/cd/x.reg" starts with the
// letters of "/mnt/c" but is not below it, so it falls back to its own file name.
const SourceCase sourceCases[] = {
    {"a file in a prefix", "/home/u/.wine/user.reg: missing; HKEY_CURRENT_USER is empty", ".wine"},
    {"a line of a file", "/home/u/.wine/system.reg:5: unrecognised line, skipped", ".wine"},
    {"a relative hive", "hives/SYSTEM: the hive is dirty", "SYSTEM"},
    {"a hive of an installation", "/mnt/c/Windows/System32/config/SAM:0x1020: damaged", "c"},
    {"a source's name as the start of another's", "/mnt/cd/x.reg:2: bad", "x.reg"},
    {"a file no source names", "/tmp/other.reg:4: neither a [key]", "other.reg"},
    {"no file at all", "HKEY_USERS\\S-1-5-21: a link that leads back", "Quernix"},
};

class WarningSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(WarningSource, IsTheSourceItNames) {
    const auto log = std::make_shared<WarningLog>(Sources);
    log->sink()(QString::fromUtf8(GetParam().warning));
    const auto counts = log->countsBySource();
    // Fatal on purpose: the lines below index counts[0], which an empty list does not have.
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].first.toStdString(), GetParam().source);
    EXPECT_EQ(counts[0].second, 1);
}

// The labels hold spaces and apostrophes, which GoogleTest does not accept in a test name, so
// testName turns them into one.
INSTANTIATE_TEST_SUITE_P(Cases, WarningSource, ::testing::ValuesIn(sourceCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

// What went right is no warning to sum up.
TEST(WarningLog, LeavesNotesOut) {
    const auto log = std::make_shared<WarningLog>(Sources);
    // The text names a known source, as a warning would; it stays out of both lists because it
    // comes in through note() and not through the call operator.
    log->sink().note(u"hives/SYSTEM: recovered from its transaction logs: applied 1 entry"_qs);
    EXPECT_TRUE(log->warnings().isEmpty());
    EXPECT_TRUE(log->countsBySource().empty());
}

TEST(WarningLog, CountsEachSourceInTheOrderFirstMet) {
    const auto log = std::make_shared<WarningLog>(Sources);
    int added = 0;
    log->onAdded([&] { ++added; });
    for (const char* warning : {"hives/SYSTEM: a", "/home/u/.wine/user.reg: b", "hives/SYSTEM: c"})
        log->sink()(QString::fromUtf8(warning));
    // One call for each warning, also for the third, whose source has been met before.
    EXPECT_EQ(added, 3);
    EXPECT_EQ(log->warnings(), (QStringList{u"hives/SYSTEM: a"_qs, u"/home/u/.wine/user.reg: b"_qs,
                                            u"hives/SYSTEM: c"_qs}));
    // SYSTEM is met first and again third, so it leads with 2. The vectors compare in order: a
    // list sorted by name would put ".wine" first and fail.
    const std::vector<std::pair<QString, int>> expected{{u"SYSTEM"_qs, 2}, {u".wine"_qs, 1}};
    EXPECT_EQ(log->countsBySource(), expected);
}

struct StateCase {
    const char* label;
    const char* xdgStateHome; // nullptr: unset
    const char* folder;       // below which the list is kept, "~" standing for the home
};

// The XDG base directory specification: a relative $XDG_STATE_HOME is to be ignored.
const StateCase stateCases[] = {
    {"unset", nullptr, "~/.local/state/quernix/"},
    {"empty", "", "~/.local/state/quernix/"},
    {"relative", "state", "~/.local/state/quernix/"},
    {"absolute", "/var/tmp/state", "/var/tmp/state/quernix/"},
};

class ListFile : public ::testing::TestWithParam<StateCase> {};

TEST_P(ListFile, IsInTheStateFolder) {
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    // qgetenv gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to put back the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (GetParam().xdgStateHome)
        qputenv("XDG_STATE_HOME", GetParam().xdgStateHome);
    else
        qunsetenv("XDG_STATE_HOME");
    // Has to run while the variable holds the case's value. The environment belongs to the whole
    // process, so it is put back straight after, before anything is checked.
    const QString file = DesktopNotice::listFile();
    if (wasSet)
        qputenv("XDG_STATE_HOME", before);
    else
        qunsetenv("XDG_STATE_HOME");
    QString folder = QString::fromUtf8(GetParam().folder);
    folder.replace(u"~"_qs, QDir::homePath());
    // The name between "warnings-" and ".txt" is left open; just the folder and the two ends are
    // fixed.
    EXPECT_TRUE(file.startsWith(folder + u"warnings-"_qs)) << file.toStdString();
    EXPECT_TRUE(file.endsWith(u".txt"_qs)) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFile, ::testing::ValuesIn(stateCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
