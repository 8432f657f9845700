// --user on the test installation whose SYSTEM and profile hives are dirty: the name is checked
// against SOFTWARE's ProfileList before any other hive is opened or any log read, so that a
// wrong one is refused before the replays are told, and nothing of the profiles is read for it.
#include "registry/model/source_error.h"
#include "registry/sources/windows_installation.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/log_writer.h"
#include "tests/support/source_files.h"
#include "tests/support/test_installation.h"
#include "tests/support/test_names.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

using namespace testing;

// The files of this system, each file read named in `reads`.
class ReadFiles : public FileTree {
public:
    // The query goes straight to the real file system and leaves no trace in `reads`, so looking
    // for a file or listing a folder before the user is checked does not fail a case.
    Kind kind(const QString& path) const override { return systemFiles().kind(path); }
    QStringList entries(const QString& path) const override { return systemFiles().entries(path); }
    // The name is noted before the read is passed on, so a read that fails counts too. Only the
    // last path component is kept, in the spelling the caller asked with.
    std::shared_ptr<const FileBytes> read(const QString& path) const override {
        reads << QFileInfo(path).fileName();
        return systemFiles().read(path);
    }
    QDateTime modified(const QString& path) const override { return systemFiles().modified(path); }
    bool mapsFiles() const override { return true; }

    // Mutable because read() is const in FileTree. Repeats are kept in call order, so a hive read
    // twice shows twice.
    mutable QStringList reads;
};

// Ends in a backslash so that a SID can be appended directly.
const QString ProfileList = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"_qs;
const QString Carol = u"S-1-5-21-1-2-3-1003"_qs;

// Builds a hive at `scratch` and returns its bytes, or an empty array when the file cannot be
// opened. Calls can share one path, even as arguments of the same call, because each reads its
// bytes back before another one writes.
QByteArray hivexBytes(const QString& scratch, const std::vector<HiveKey>& keys) {
    writeHivexHive(scratch, u"HIVE"_qs, keys);
    QFile file(scratch);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `error` picks the branch the test must take. `reads` is compared only after a refusal and
// `shows` only after an opening, so each case leaves the one it does not need empty or null.
struct UserCase {
    const char* label;
    const char* user;
    bool softwareDirty; // SOFTWARE's log adds carol's profile
    hive::Logs logs;
    const char* error; // the error's end, or nullptr when the installation opens
    const char* shows; // whose NTUSER.DAT is HKEY_CURRENT_USER when it opens
    QStringList reads; // every file read, in order, when it is refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UserCase.
void PrintTo(const UserCase& c, std::ostream* out) {
    *out << c.label;
}

class UserChoice : public ::testing::TestWithParam<UserCase> {
protected:
    // The test installation is written first, so that the hives made here win over any it puts at
    // the same paths.
    void SetUp() override {
        writeTestInstallation(dir_.path());
        const QString scratch = dir_.filePath(u"scratch"_qs);
        // Leaves a hive that reads as `before` by itself and as `after` once its .LOG1 is applied.
        const auto dirty = [&](const QString& relative, const QByteArray& before,
                               const QByteArray& after) {
            const DirtyHiveFiles files = dirtyHive(before, after);
            writeFile(dir_.filePath(relative), files.hive);
            writeFile(dir_.filePath(relative + u".LOG1"_qs), files.log);
        };
        const std::vector<HiveKey> profiles = {
            {ProfileList + TestInstallationAlice,
             {text(u"ProfileImagePath"_qs, u"C:\\Users\\alice"_qs, 2)}},
            {ProfileList + TestInstallationBob,
             {text(u"ProfileImagePath"_qs, u"C:\\Users\\Bob"_qs, 2)}}};
        // The two states of SOFTWARE differ by this one key, so carol among the names in an error
        // shows that the log was applied.
        std::vector<HiveKey> withCarol = profiles;
        withCarol.push_back(
            {ProfileList + Carol, {text(u"ProfileImagePath"_qs, u"C:\\Users\\carol"_qs, 2)}});
        const QString software = u"WINDOWS/system32/CONFIG/Software"_qs;
        if (GetParam().softwareDirty)
            dirty(software, hivexBytes(scratch, profiles), hivexBytes(scratch, withCarol));
        else
            writeFile(dir_.filePath(software), hivexBytes(scratch, profiles));
        // SYSTEM is dirty in every case: the ControlSet001 that Current = 1 selects exists only
        // through the log. Opening SYSTEM too early would leave a read that the refusal checks
        // catch.
        dirty(u"WINDOWS/system32/CONFIG/SYSTEM"_qs,
              hivexBytes(scratch, {{u"Select"_qs, {dword(u"Current"_qs, 1)}}}),
              hivexBytes(scratch,
                         {{u"Select"_qs, {dword(u"Current"_qs, 1)}}, {u"ControlSet001"_qs, {}}}));
        // TEMP exists only in the logged state and holds the folder's name, "Bob" for
        // Bob/ntuser.dat. One value thus tells whose hive was mounted and that its log was
        // replayed.
        for (const QString& ntuser :
             {u"alice/NTUSER.DAT"_qs, u"Bob/ntuser.dat"_qs, u"carol/NTUSER.DAT"_qs})
            dirty(u"Users/"_qs + ntuser, hivexBytes(scratch, {{u"Environment"_qs, {}}}),
                  hivexBytes(scratch, {{u"Environment"_qs,
                                        {text(u"TEMP"_qs, ntuser.section(u'/', 0, 0))}}}));
        QFile::remove(scratch);
    }

    QTemporaryDir dir_;
    ReadFiles files_;
    QStringList told_; // warnings and notes in the order told
};

TEST_P(UserChoice, IsCheckedBeforeAnyReplay) {
    const UserCase& c = GetParam();
    // Both kinds of message go into one list, so a refusal can be checked for silence with a
    // single comparison.
    const WarningSink sink([&](const QString& w) { told_ << u"warning: "_qs + w; },
                           [&](const QString& n) { told_ << u"note: "_qs + n; });
    try {
        Layer layer =
            openWindowsInstallation(files_, dir_.path(), QString::fromUtf8(c.user), c.logs, sink);
        // The assertion returns from the test without throwing, so a case that should have been
        // refused never reaches the checks below, where `shows` is null.
        ASSERT_FALSE(c.error) << "opened";
        EXPECT_EQ(textAt(layer.roots, Root::CurrentUser, u"Environment"_qs, u"TEMP"_qs),
                  QString::fromUtf8(c.shows));
        // The logs of what is used are still replayed, and told.
        EXPECT_TRUE(told_.join(u'\n').contains(u"SYSTEM: recovered from"_qs))
            << told_.join(u'\n').toStdString();
        EXPECT_TRUE(files_.reads.contains(u"SYSTEM.LOG1"_qs));
    } catch (const SourceError& error) {
        ASSERT_TRUE(c.error) << error.what();
        // Only the end is compared: the installation's folder followed by the case's text. What
        // stands before the folder is left open.
        EXPECT_TRUE(
            QString::fromStdString(error.what()).endsWith(dir_.path() + QString::fromUtf8(c.error)))
            << error.what();
        EXPECT_EQ(told_, QStringList()) << told_.join(u'\n').toStdString();
        // Order and repeats count: a dirty SOFTWARE gives Software, Software, Software.LOG1, while
        // with logs ignored the same hive is read once.
        EXPECT_EQ(files_.reads, c.reads);
    }
}

// Carol is refused or opened by the log setting alone, and "bob" has to find Bob despite the
// different case. Labels pass through testName() because GoogleTest does not accept spaces or
// punctuation in test names.
INSTANTIATE_TEST_SUITE_P(
    Users, UserChoice,
    ::testing::Values(UserCase{"unknown with SOFTWARE clean",
                               "nobody",
                               false,
                               hive::Logs::Apply,
                               ": no user profile named nobody (its profiles: alice, Bob)",
                               nullptr,
                               {u"Software"_qs}},
                      UserCase{"unknown with SOFTWARE dirty",
                               "nobody",
                               true,
                               hive::Logs::Apply,
                               ": no user profile named nobody (its profiles: alice, Bob, carol)",
                               nullptr,
                               {u"Software"_qs, u"Software"_qs, u"Software.LOG1"_qs}},
                      UserCase{"unknown without logs",
                               "nobody",
                               true,
                               hive::Logs::Ignore,
                               ": no user profile named nobody (its profiles: alice, Bob)",
                               nullptr,
                               {u"Software"_qs}},
                      UserCase{"listed only in SOFTWARE's log, without logs",
                               "carol",
                               true,
                               hive::Logs::Ignore,
                               ": no user profile named carol (its profiles: alice, Bob)",
                               nullptr,
                               {u"Software"_qs}},
                      UserCase{
                          "listed on disk", "bob", true, hive::Logs::Apply, nullptr, "Bob", {}},
                      UserCase{"listed only in SOFTWARE's log",
                               "carol",
                               true,
                               hive::Logs::Apply,
                               nullptr,
                               "carol",
                               {}}),
    [](const auto& info) { return testName(info.param.label); });

} // namespace
} // namespace quernix
