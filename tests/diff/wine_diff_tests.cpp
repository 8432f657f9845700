// quernix diff judged by Wine itself: keys and values changed in a copy of the fixture prefix with
// Wine's own reg, the diff of the two prefixes, imported into the unchanged copy with Wine's own
// regedit, makes the two export the same.
#include "tests/support/shell_run.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quernix {
namespace {

const QString Program = QStringLiteral(QUERNIX_PROGRAM);
constexpr int WineTimeoutMs = 240000;

// The changes, made with Wine's reg in one session.
constexpr char Changes[] =
    "wine reg add 'HKCU\\Software\\QuernixTest' /v Greeting /t REG_SZ /d 'hello world' /f && "
    "wine reg add 'HKCU\\Software\\QuernixTest' /v Bytes /t REG_BINARY /d 0102ff /f && "
    "wine reg add 'HKLM\\Software\\QuernixTest\\Sub' /v Count /t REG_DWORD /d 42 /f && "
    "wine reg add 'HKCU\\Control Panel\\Desktop' /v Wallpaper /t REG_SZ /d 'C:\\pic.bmp' /f && "
    "wine reg delete 'HKCU\\Control Panel\\Sound' /f && "
    "wine reg delete 'HKCU\\Environment' /v TEMP /f";

// What the diff must say of them: each change to HKEY_CURRENT_USER shows in
// HKEY_USERS\<the user's SID> too, as the window shows both.
std::string expectedLines() {
    const std::string user = "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"
                             "\"Wallpaper\"=\"C:\\\\pic.bmp\"\n\n"
                             "[-HKEY_CURRENT_USER\\Control Panel\\Sound]\n\n"
                             "[HKEY_CURRENT_USER\\Environment]\n"
                             "\"TEMP\"=-\n\n"
                             "[HKEY_CURRENT_USER\\Software\\QuernixTest]\n"
                             "\"Bytes\"=hex:01,02,ff\n"
                             "\"Greeting\"=\"hello world\"\n\n";
    std::string users = user;
    for (std::size_t at = 0; (at = users.find("HKEY_CURRENT_USER", at)) != std::string::npos;)
        users.replace(at, 17, "HKEY_USERS\\S-1-5-21-0-0-0-1000");
    return "Windows Registry Editor Version 5.00\n\n" + user +
           "[HKEY_LOCAL_MACHINE\\Software\\QuernixTest]\n\n"
           "[HKEY_LOCAL_MACHINE\\Software\\QuernixTest\\Sub]\n"
           "\"Count\"=dword:0000002a\n\n" +
           users;
}

// The text as one word of a shell command line.
QString quoted(QString text) {
    return u'\'' + text.replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

// Runs Wine commands on the prefix under their own X server (its number picked at random, as
// other tests may start theirs at the same moment), then waits for the wineserver to write the
// registry files out.
testing::ShellRun runWine(const QString& dir, const QString& prefix, const QString& commands) {
    const QString display = QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
                                ? QString()
                                : QStringLiteral("xvfb-run -a -n $((100 + RANDOM % 900)) ");
    return testing::runShell(
        dir, Program,
        QStringLiteral("export WINEPREFIX=%1 WINEDEBUG=-all; %2sh -c %3; s=$?; wineserver -w; "
                       "exit $s")
            .arg(quoted(prefix), display, quoted(commands)),
        WineTimeoutMs);
}

// The key a section (its [KEY] or [-KEY] line and the lines up to the next blank one) is of.
QString sectionPath(const QString& section) {
    const QString line = section.section(u'\n', 0, 0);
    return line.mid(line.startsWith(QLatin1String("[-")) ? 2 : 1).chopped(1);
}

QStringList sectionsOf(const QString& text) {
    return text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts).mid(1);
}

// The export without the sections of the keys in `left`.
QString without(const QString& text, const QSet<QString>& left) {
    QString kept = text.section(QStringLiteral("\n\n"), 0, 0) + QStringLiteral("\n\n");
    for (const QString& section : sectionsOf(text))
        if (!left.contains(sectionPath(section)))
            kept += section + QStringLiteral("\n\n");
    return kept;
}

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(WineDiff, RegeditImportingTheDiffMakesThePrefixesTheSame) {
    if (QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty())
        GTEST_SKIP() << "wine is not installed";
    const QString fixture = QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (!QFile::exists(fixture + QStringLiteral("/system.reg")))
        GTEST_SKIP() << "no fixture prefix at " << fixture.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = dir.filePath(QStringLiteral("before"));
    const QString after = dir.filePath(QStringLiteral("after"));
    const QString again = dir.filePath(QStringLiteral("again"));

    // The first start brings the copied prefix up to date and the second settles it; after
    // that Wine rewrites only what it stamps at every start, which the third copy shows.
    const auto copy = [&](const QString& from, const QString& to) {
        return testing::runShell(dir.path(), Program,
                                 QStringLiteral("cp -a %1 %2 && chmod -R u+w %2 && rm -f %2/*.md")
                                     .arg(quoted(from), quoted(to)))
                   .status == 0;
    };
    ASSERT_TRUE(copy(fixture, before));
    const QString noOp = QStringLiteral("wine reg query 'HKCU\\Environment' > /dev/null");
    ASSERT_EQ(runWine(dir.path(), before, noOp).status, 0);
    ASSERT_EQ(runWine(dir.path(), before, noOp).status, 0);
    ASSERT_TRUE(copy(before, after));
    ASSERT_TRUE(copy(before, again));
    const testing::ShellRun changed = runWine(dir.path(), after, QLatin1String(Changes));
    ASSERT_EQ(changed.status, 0) << changed.err.toStdString();
    ASSERT_EQ(runWine(dir.path(), again, noOp).status, 0);

    const auto diffOf = [&](const QString& a, const QString& b, const char* options) {
        return testing::runShell(
            dir.path(), Program,
            QStringLiteral("$Q diff %1 %2 %3").arg(options, quoted(a), quoted(b)));
    };
    const testing::ShellRun stamped = diffOf(before, again, "--utf8");
    QSet<QString> startUp;
    for (const QString& section : sectionsOf(QString::fromUtf8(stamped.out)))
        startUp.insert(sectionPath(section));

    const testing::ShellRun text = diffOf(before, after, "--utf8");
    EXPECT_EQ(text.status, 1) << text.err.toStdString();
    EXPECT_EQ(without(QString::fromUtf8(text.out), startUp).toStdString(), expectedLines());

    const testing::ShellRun written = diffOf(before, after, "-o diff.reg");
    ASSERT_EQ(written.status, 1) << written.err.toStdString();
    const testing::ShellRun imported = runWine(
        dir.path(), before, QStringLiteral("wine regedit /S %1").arg(dir.filePath("diff.reg")));
    ASSERT_EQ(imported.status, 0) << imported.err.toStdString();

    const auto exportOf = [&](const QString& prefix, const QString& out) {
        const testing::ShellRun ran =
            testing::runShell(dir.path(), Program,
                              QStringLiteral("$Q export --utf8 -o %1 %2").arg(out, quoted(prefix)));
        EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
        return without(readText(dir.filePath(out)), startUp);
    };
    const QString beforeExport = exportOf(before, QStringLiteral("before.reg"));
    const QString afterExport = exportOf(after, QStringLiteral("after.reg"));
    EXPECT_GT(beforeExport.size(), 100000);
    EXPECT_TRUE(beforeExport == afterExport) << "still different after the import:\n"
                                             << diffOf(before, after, "--utf8").out.toStdString();
}

} // namespace
} // namespace quernix
