/*
 * Runs a command as a child process and measures its wall time, processor time, peak memory and,
 * on request, its output bytes. Both ways of running prepare file actions and hand them to one
 * spawning function, which starts the clock, launches the child and reaps it. They differ in
 * standard output: one leaves it inherited or sends it to a file, the other sends it through a
 * pipe that the parent drains.
 */
#include "child_run.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quernix::bench {
namespace {

// Spawns the child; when `pipeFds` is given, its write end is the child's and is closed here,
// and its read end counted until the child closes its output.
ChildRun spawn(const std::vector<QByteArray>& args, posix_spawn_file_actions_t& actions,
               const int* pipeFds) {
    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    ChildRun result;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // While the parent holds a write end, the read below never meets end of file; closing before
    // the spawn check covers a failed spawn too.
    if (pipeFds)
        ::close(pipeFds[1]);
    if (spawned != 0)
        return result;
    // Drained before the wait, since a child facing a full pipe blocks and would never exit.
    if (pipeFds) {
        std::vector<char> buffer(std::size_t{1} << 20);
        for (ssize_t got; (got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0;)
            result.outputBytes += static_cast<std::uint64_t>(got);
    }
    rusage usage{};
    // The usage covers this child and the descendants it waited for, so a pipeline's stages count
    // if its shell reaps them.
    wait4(pid, &result.status, 0, &usage);
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    const auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    result.peakKiB = usage.ru_maxrss;
    return result;
}

} // namespace

// A null path leaves that stream inherited from the parent.
ChildRun runChild(const std::vector<QByteArray>& args, const char* output, const char* input,
                  const char* error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input)
        posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    if (error)
        posix_spawn_file_actions_addopen(&actions, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun result = spawn(args, actions, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Needs at least one time; an even count gives the upper middle, so 1, 2, 3, 4 yields 3.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString()
                              : "unknown";
}

std::vector<QByteArray> programsToTime(const char* built, int argc, char** argv) {
    std::vector<QByteArray> programs{built};
    for (int i = 1; i < argc; ++i)
        programs.emplace_back(argv[i]);
    return programs;
}

ChildRun runCounted(const std::vector<QByteArray>& args, const char* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 1 survives exec, while O_CLOEXEC closes both original ends in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (error)
        posix_spawn_file_actions_addopen(&actions, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun result = spawn(args, actions, fds);
    ::close(fds[0]);
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

} // namespace quernix::bench
