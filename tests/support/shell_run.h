#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace quernix::testing {

struct ShellRun {
    int status = -1; // -1 when it did not finish in time
    QByteArray out;
    QByteArray err;
};

// Runs a bash command line in `dir` with $Q standing for `program`, with no display of any kind
// in its environment, as a command of the program must run; `inChild` runs in the shell's process
// before it starts.
inline ShellRun runShell(const QString& dir, const QString& program, const QString& command,
                         int timeoutMs = 60000, const std::function<void()>& inChild = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("Q"), program);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace quernix::testing
