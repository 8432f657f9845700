// The program runs with room in its table of descriptors for what it may hold, however small the
// table its launcher gave it: grown later, while the threads that fill a disk image's hives run,
// the system makes every descriptor past the table's end wait for an RCU grace period.
#include "tests/support/hive_writer.h"
#include "tests/support/test_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quernix {
namespace {

struct Started {
    pid_t launcher = -1;
    pid_t program = -1;
    int output = -1; // the read end of the program's standard output
};

// Starts `args` as a launcher that holds no descriptor past the first few does, so that the
// program's table is the smallest the system makes: the launcher is a process of its own, which
// closes all but its standard descriptors, forks the program and waits for it. `soft` and
// `hard`, where not 0, are the program's limits of open files.
Started startFromSmallLauncher(const std::vector<std::string>& args, rlim_t soft, rlim_t hard) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int output[2];
    int pid[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(pid, O_CLOEXEC) != 0)
        return {};
    // The program's output waits in the pipe until it is read, and so does the program.
    fcntl(output[0], F_SETPIPE_SZ, 4096);
    Started started;
    started.launcher = fork();
    if (started.launcher == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(pid[1], 3);
        close_range(4, ~0U, 0);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_max = hard != 0 ? hard : limit.rlim_max;
        limit.rlim_cur = soft != 0 ? soft : std::min(limit.rlim_cur, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        const pid_t program = fork();
        if (program == 0) {
            close(3);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        if (write(3, &program, sizeof program) != sizeof program || program < 0 ||
            waitpid(program, &status, 0) != program)
            _exit(126);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
    close(output[1]);
    close(pid[1]);
    if (started.launcher > 0 && read(pid[0], &started.program, sizeof started.program) <= 0)
        started.program = -1;
    close(pid[0]);
    started.output = output[0];
    return started;
}

// The slots of the process's table of descriptors, from /proc; 0 when it cannot be read.
int tableSlots(pid_t process) {
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("FDSize:"))
            return line.mid(7).trimmed().toInt();
    return 0;
}

// The highest descriptor the process holds open; -1 when none can be listed.
int highestOpen(pid_t process) {
    int highest = -1;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        highest = std::max(highest, fd.toInt());
    return highest;
}

// Reads the rest of the output; how many bytes came.
qint64 drain(int fd) {
    qint64 total = 0;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        total += got;
    close(fd);
    return total;
}

int exitStatus(pid_t launcher) {
    int status = 0;
    return waitpid(launcher, &status, 0) == launcher && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                          : -1;
}

// Enough output to fill the pipe, so that the program is still there to be looked at.
QByteArray manyKeysHive() {
    testing::TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < 2000; ++i)
        root.subkeys.push_back({QStringLiteral("Key%1").arg(i),
                                {},
                                {Value{QStringLiteral("v"), regtype::Dword, QByteArray(4, '\1')}}});
    return testing::writeHive(root).bytes;
}

// The program raises its soft limit of open files to the hard one first: the hard limit is what
// its room is made for.
struct RoomCase {
    const char* label;
    rlim_t soft; // 0: the limit the tests run with
    rlim_t hard; // 0: the limit the tests run with
};

const RoomCase roomCases[] = {
    {"the usual limits", 0, 0},
    {"a soft limit below the hard one", 200, 0},
    {"a hard limit between the table's sizes", 200, 200},
    {"a hard limit below the table's first size", 16, 16},
};

class DescriptorRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(DescriptorRoom, IsMadeAtTheStartWhateverTheLauncherHeld) {
    const RoomCase& c = GetParam();
    // The launcher itself gives the smallest table: it is what the program has to grow.
    Started control = startFromSmallLauncher({"/bin/cat", "/proc/self/status"}, c.soft, c.hard);
    ASSERT_GT(control.launcher, 0);
    QByteArray status;
    char buffer[4096];
    for (ssize_t got; (got = read(control.output, buffer, sizeof buffer)) > 0;)
        status.append(buffer, got);
    close(control.output);
    ASSERT_EQ(exitStatus(control.launcher), 0);
    ASSERT_TRUE(status.contains("\nFDSize:\t64\n")) << status.toStdString();

    QTemporaryDir dir;
    QFile hive(dir.filePath(QStringLiteral("many.hive")));
    const QByteArray bytes = manyKeysHive();
    ASSERT_TRUE(hive.open(QIODevice::WriteOnly) && hive.write(bytes) == bytes.size());
    hive.close();
    Started program = startFromSmallLauncher(
        {QUERNIX_PROGRAM, "export", hive.fileName().toStdString()}, c.soft, c.hard);
    ASSERT_GT(program.program, 0);
    // Once it writes, the program has started; it then waits for its output to be read.
    pollfd written{program.output, POLLIN, 0};
    ASSERT_EQ(poll(&written, 1, 60000), 1);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t openFiles = c.hard != 0 ? c.hard : limit.rlim_max;
    EXPECT_GE(tableSlots(program.program), int(std::min<rlim_t>(openFiles, 1024)));
    // Room made, not a descriptor kept for it.
    EXPECT_LT(highestOpen(program.program), 64);
    EXPECT_GT(drain(program.output), 4096);
    EXPECT_EQ(exitStatus(program.launcher), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorRoom, ::testing::ValuesIn(roomCases),
                         [](const auto& info) { return testing::testName(info.param.label); });

} // namespace
} // namespace quernix
