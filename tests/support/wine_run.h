#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace quernix::testing {

// Whether Wine and xvfb-run are there to run Wine's own programs.
inline bool wineInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("wine")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty();
}

struct WineRun {
    bool finished = false; // within the time allowed
    int status = -1;
    QByteArray output; // standard output and error
};

// Runs a shell command line of Wine programs in `dir` with the prefix `prefix` (made afresh when
// it does not exist, which takes tens of seconds), in an X server of its own so that Wine keeps
// off any display, and waits for the wine server to end.
inline WineRun runWine(const QString& dir, const QString& prefix, const QString& command) {
    QProcess wine;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    wine.setProcessEnvironment(env);
    wine.setWorkingDirectory(dir);
    wine.setProcessChannelMode(QProcess::MergedChannels);
    wine.start(QStringLiteral("xvfb-run"),
               {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"),
                command + QStringLiteral("; s=$?; wineserver -w; exit $s")});
    WineRun run;
    run.finished = wine.waitForFinished(280000);
    run.status = wine.exitCode();
    run.output = wine.readAll();
    return run;
}

} // namespace quernix::testing
