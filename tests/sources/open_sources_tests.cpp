/*
 * Drives openSources from a list of paths to the merged roots or to the SourceError that refuses
 * them. The OpenSources fixture lays out a small Wine prefix, "sample", in a temporary folder, and
 * the suites built on it add their own files, environment or renames before opening. Successful
 * cases read one marker value, "from", whose text tells which source supplied it; failing cases
 * compare parts of the error message. Environment changes and byte-level renames are held by local
 * objects, so they are undone before the fixture removes its folder.
 */
#include "registry/model/native_path.h"
#include "registry/model/source_error.h"
#include "registry/sources/open_sources.h"
#include "tests/support/byte_named.h"
#include "tests/support/hivex_hive.h"
#include "tests/support/source_files.h"
#include "tests/support/test_names.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quernix {
namespace {

using testing::keyAt;
using testing::textAt;
using testing::wineFile;
using testing::writeFile;

// Keeps an environment variable set for one test and restores it after.
class ScopedEnv {
public:
    // The old state is saved in the initialiser list, before the body changes it. A null value
    // unsets the variable, while an empty one that is not null sets it to nothing.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // had_ is needed because qgetenv alone does not tell an unset variable from an empty one.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

class OpenSources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        writeFile(path(u"sample/system.reg"_qs),
                  wineFile(u"Software\\Sample"_qs, u"from"_qs, u"sample"_qs));
        writeFile(path(u"sample/user.reg"_qs),
                  wineFile(u"Environment"_qs, u"from"_qs, u"sample"_qs, true));
        writeFile(path(u"sample/userdef.reg"_qs),
                  wineFile(u"Environment"_qs, u"from"_qs, u"sample"_qs, true));
        // Home exists but has no .wine inside, so by default no prefix is found there.
        QDir().mkpath(path(u"home"_qs));
    }
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    // An empty list leaves the choice of source to openSources, with the sample as the last
    // resort. Errors are not caught here and fail the test.
    Roots open(const QStringList& sources) {
        SourceRequest request;
        request.sources = sources;
        request.sampleDir = path(u"sample"_qs);
        return openSources(request, [&](const QString& w) { warnings_ << w; });
    }
    // Returns the message of a refused opening. The text "no error" stands for success, so a
    // caller searching for a reason fails and needs no separate check. Unlike open, it sets no
    // sample folder.
    std::string errorOf(const QStringList& sources, const QString& user = {}) {
        try {
            SourceRequest request;
            request.sources = sources;
            request.user = user;
            openSources(request, [&](const QString& w) { warnings_ << w; });
        } catch (const SourceError& error) {
            return error.what();
        }
        return "no error";
    }

    QTemporaryDir dir_;
    QStringList warnings_;
};

// With no source named: $WINEPREFIX, else ~/.wine when it holds system.reg, else the sample.
struct DefaultCase {
    const char* label;
    bool homePrefix;
    bool envPrefix;
    // The text expected in "from", which names the prefix that was opened.
    const char16_t* opened;
};

class NoSource : public OpenSources, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(NoSource, OpensTheFirstThereIs) {
    const DefaultCase& c = GetParam();
    if (c.homePrefix)
        writeFile(path(u"home/.wine/system.reg"_qs),
                  wineFile(u"Software\\Sample"_qs, u"from"_qs, u"home"_qs));
    if (c.envPrefix)
        writeFile(path(u"env/system.reg"_qs),
                  wineFile(u"Software\\Sample"_qs, u"from"_qs, u"env"_qs));
    // Without envPrefix the null array unsets the variable, so a value from the tester's own
    // environment cannot decide the case.
    ScopedEnv prefix("WINEPREFIX", c.envPrefix ? path(u"env"_qs).toLocal8Bit() : QByteArray());
    // Moving HOME keeps the tester's real ~/.wine out of the result.
    ScopedEnv home("HOME", path(u"home"_qs).toLocal8Bit());
    Roots roots = open({});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"from"_qs),
              QString::fromUtf16(c.opened));
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, NoSource,
    ::testing::Values(DefaultCase{"sample without a Wine prefix", false, false, u"sample"},
                      DefaultCase{"home prefix holding system.reg", true, false, u"home"},
                      DefaultCase{"WINEPREFIX before the home prefix", true, true, u"env"}),
    [](const auto& info) { return testing::testName(info.param.label); });

TEST_F(OpenSources, NoSourceOpensAWinePrefixNamedInLatin1) {
    writeFile(path(u"env/system.reg"_qs), wineFile(u"Software\\Sample"_qs, u"from"_qs, u"env"_qs));
    // These bytes are Latin-1 and not valid UTF-8, so the prefix opens only if the path keeps its
    // raw bytes from the environment through to the file system.
    const testing::ByteNamed named(path(u"env"_qs), "\xe9t\xe9");
    ScopedEnv prefix("WINEPREFIX", encodePath(named.path()));
    Roots roots = open({});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"from"_qs), u"env"_qs);
}

TEST_F(OpenSources, NoSourceAndNoSampleIsAnError) {
    ScopedEnv prefix("WINEPREFIX", QByteArray());
    ScopedEnv home("HOME", path(u"home"_qs).toLocal8Bit());
    // Built by hand because open would fill in the sample folder, and this case needs every
    // fallback to be absent.
    SourceRequest request;
    try {
        openSources(request, [](const QString&) {});
        // FAIL records the failure and returns from the test, so the handler below is not
        // involved.
        FAIL() << "no error";
    } catch (const SourceError& error) {
        EXPECT_NE(std::string(error.what()).find("no sample registry"), std::string::npos);
    }
}

// Sources combine in argument order: each root shows the keys of all, a later source's value
// replacing an earlier one's of the same name.
TEST_F(OpenSources, LaterSourcesCombineOverEarlierOnes) {
    // Three kinds of key in one export: one that overlaps the sample, a class under the machine's
    // Software\Classes, and a class written straight into HKEY_CLASSES_ROOT.
    writeFile(path(u"one.reg"_qs),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Sample]\r\n\"from\"=\"one\"\r\n\"only\"=\"one\"\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.one]\r\n@=\"one\"\r\n"
              "[HKEY_CLASSES_ROOT\\.direct]\r\n@=\"direct\"\r\n");
    // The older header and the short root name HKLM must land on the same key as the long forms in
    // one.reg.
    writeFile(path(u"two.reg"_qs), "REGEDIT4\r\n[HKLM\\Software\\Sample]\r\n\"from\"=\"two\"\r\n");
    Roots roots = open({path(u"sample"_qs), path(u"one.reg"_qs), path(u"two.reg"_qs)});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"from"_qs), u"two"_qs);
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"only"_qs), u"one"_qs);
    // All three sources hold "from" and one.reg alone holds "only", so the merged key has two
    // values, not four.
    EXPECT_EQ(keyAt(roots, Root::LocalMachine, u"Software\\Sample"_qs)->valueCount(), 2u);
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"from"_qs), u"sample"_qs);
    // The classes root has to show both the class stored under the machine root and the one
    // written directly.
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".one"_qs, u""_qs), u"one"_qs);
    EXPECT_EQ(textAt(roots, Root::ClassesRoot, u".direct"_qs, u""_qs), u"direct"_qs);
}

TEST_F(OpenSources, AFolderWithSystemRegIsAWinePrefix) {
    Roots roots = open({path(u"sample"_qs)});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"from"_qs), u"sample"_qs);
    EXPECT_EQ(textAt(roots, Root::CurrentUser, u"Environment"_qs, u"from"_qs), u"sample"_qs);
}

TEST_F(OpenSources, TheFixturePrefixOpens) {
    const QString fixture = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    // The fixture path is fixed at build time and may be absent on this machine, so the test is
    // skipped instead of failing.
    if (!QFileInfo::exists(fixture + u"/system.reg"_qs))
        GTEST_SKIP() << "no fixture prefix at " << fixture.toStdString();
    Roots roots = open({fixture});
    EXPECT_TRUE(keyAt(roots, Root::LocalMachine, u"Software\\Microsoft"_qs));
    EXPECT_TRUE(keyAt(roots, Root::ClassesRoot, u""_qs));
}

struct BadSource {
    const char* label;
    const char* relative;
    // Null means that no file is written; "" is not null and makes an empty file.
    QByteArray content;
    const char* reason;
};

class BadSources : public OpenSources, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSources, AreAnErrorNamingTheSourceAndReason) {
    const BadSource& bad = GetParam();
    const QString source = path(QString::fromUtf8(bad.relative));
    if (!bad.content.isNull())
        writeFile(source, bad.content);
    // Some cases are prepared according to their label, so renaming a label in the table below
    // silently drops its preparation.
    if (QByteArrayView(bad.label) == "empty folder")
        QDir().mkpath(source);
    if (QByteArrayView(bad.label) == "named pipe") {
        // A blocking open of a pipe that has no writer does not return, so the kind of file has to
        // be checked before it is opened; otherwise this test hangs.
        ASSERT_EQ(mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }
    if (QByteArrayView(bad.label) == "prefix with a piped system.reg") {
        QDir().mkpath(source);
        ASSERT_EQ(mkfifo(QFile::encodeName(source + u"/system.reg"_qs).constData(), 0600), 0);
    }
    // The good sample comes first, so the message must single out the second source as the one at
    // fault.
    const std::string message = errorOf({path(u"sample"_qs), source});
    EXPECT_NE(message.find(source.toStdString()), std::string::npos) << message;
    EXPECT_NE(message.find(bad.reason), std::string::npos) << message;
}

// Several cases sit just beside a valid source: system.reg named instead of its folder, a header
// with one letter too many, and a prefix folder whose system.reg is a pipe, where the message must
// name the file inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSources,
    ::testing::Values(
        BadSource{"missing", "nothing-here", QByteArray(), "no such file"},
        BadSource{"empty folder", "empty", QByteArray(), "neither a Wine prefix"},
        BadSource{"text file", "notes.txt", "just some text\n", "not a registry source"},
        BadSource{"empty file", "empty.reg", "", "not a registry source"},
        BadSource{"wine file", "system.reg", wineFile(u"Software"_qs, u"a"_qs, u"b"_qs),
                  "open the prefix folder"},
        BadSource{"bad export", "bad.reg", "REGEDIT4x\r\n", "not a registry source"},
        BadSource{"named pipe", "pipe.reg", QByteArray(), "a named pipe, not a regular file"},
        BadSource{"prefix with a piped system.reg", "piped", QByteArray(),
                  "piped/system.reg: a named pipe, not a regular file"}),
    [](const auto& info) { return testing::testName(info.param.label); });

TEST_F(OpenSources, UnreadableFileIsAnError) {
    // Root can read a file whatever its permission bits, so the check means something only for an
    // ordinary user.
    testing::asUnprivilegedUser([&] {
        QTemporaryDir own;
        const QString source = own.filePath(u"locked.reg"_qs);
        writeFile(source, "REGEDIT4\r\n");
        // An empty set clears every permission bit, the owner's included.
        QFile::setPermissions(source, QFileDevice::Permissions());
        EXPECT_NE(errorOf({source}).find("cannot be read"), std::string::npos);
    });
}

// A source named under a Latin-1 locale: made under a UTF-8 name, then given the bytes.
struct ByteNamedSource {
    const char* label;
    const char* made;
    // The raw bytes of the final name, without a folder; ByteNamed keeps the file in the folder
    // where it was made.
    QByteArray name;
};

class ByteNamedSources : public OpenSources,
                         public ::testing::WithParamInterface<ByteNamedSource> {};

TEST_P(ByteNamedSources, OpenAsNamed) {
    const ByteNamedSource& source = GetParam();
    const QString made = path(QString::fromUtf8(source.made));
    // The wine_prefix case needs no branch, as SetUp has already made the sample folder that gets
    // renamed. All three kinds hold the same value, so one expectation serves them.
    if (QByteArrayView(source.label) == "export")
        writeFile(made, "REGEDIT4\r\n[HKLM\\Software\\Sample]\r\n\"from\"=\"sample\"\r\n");
    else if (QByteArrayView(source.label) == "hive")
        testing::writeHivexHive(made, u"SOFTWARE"_qs,
                                {{u"Sample"_qs, {testing::text(u"from"_qs, u"sample"_qs)}}});
    // The hive loses its file name SOFTWARE here and must still appear at Software under the local
    // machine.
    const testing::ByteNamed named(made, source.name);
    Roots roots = open({named.path()});
    EXPECT_EQ(textAt(roots, Root::LocalMachine, u"Software\\Sample"_qs, u"from"_qs), u"sample"_qs);
}

// The f in the last name is written \x66 because a plain f after \xe9 would be read as another hex
// digit of that escape.
INSTANTIATE_TEST_SUITE_P(Cases, ByteNamedSources,
                         ::testing::Values(ByteNamedSource{"export", "sample.reg", "sam\xe9.reg"},
                                           ByteNamedSource{"hive", "SOFTWARE", "sam\xe9"},
                                           ByteNamedSource{"wine_prefix", "sample",
                                                           "pr\xe9\x66ix"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct WrongArgument {
    const char* label;
    QString source;
    // Empty when the case names no user.
    QString user;
    QString reason;
};

class WrongArguments : public OpenSources, public ::testing::WithParamInterface<WrongArgument> {};

// What a command line names wrongly is told as such in one line, the name shown as the locale
// shows it and in full however deep or long it is.
TEST_P(WrongArguments, AreAnErrorSayingWhy) {
    const WrongArgument& wrong = GetParam();
    writeFile(path(u"one.reg"_qs), "REGEDIT4\r\n");
    // Absolute and empty sources go in unchanged; an empty one joined to the temporary folder
    // would name that folder and no longer be empty.
    const QString source =
        wrong.source.startsWith(u'/') || wrong.source.isEmpty() ? wrong.source : path(wrong.source);
    // The message is in the locale's encoding, so it is decoded that way before it is compared.
    const QString message = QString::fromLocal8Bit(errorOf({source}, wrong.user));
    EXPECT_TRUE(message.contains(wrong.reason)) << message.toStdString();
    // An error about the user starts with the option, not a path, and an empty source has no path
    // to show.
    if (wrong.user.isEmpty() && !source.isEmpty()) {
        EXPECT_TRUE(message.startsWith(shownPath(source) + u": "_qs)) << message.toStdString();
    }
    EXPECT_FALSE(message.contains(u'\n')) << message.toStdString();
}

// On Linux 5000 letters exceed the limit for a whole path and 300 the limit for one name. The deep
// path is 8 times 23 characters plus 8, or 192, which is within both, so it must be reported as
// missing and shown uncut.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrongArguments,
    ::testing::Values(
        WrongArgument{"empty", u""_qs, {}, u"an empty argument names no file or folder"_qs},
        WrongArgument{"long_path", QString(5000, u'a'), {}, u"name too long"_qs},
        WrongArgument{"long_name", QString(300, u'a'), {}, u"name too long"_qs},
        WrongArgument{"deep_missing",
                      (u"/a-folder-of-some-depth"_qs).repeated(8) + u"/dat.reg"_qs,
                      {},
                      u"no such file or folder"_qs},
        WrongArgument{
            "latin1_missing", decodePath("sam\xe9"), {}, u"sam\ufffd: no such file or folder"_qs},
        WrongArgument{"user_with_export", u"one.reg"_qs, u"alice"_qs,
                      u"--user alice: only a Windows installation has users"_qs},
        WrongArgument{"user_with_wine_prefix", u"sample"_qs, u"alice"_qs, u"no source is one"_qs}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace quernix
