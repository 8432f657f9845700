// Builds large hives and prints, beside hivexml and regfexport on the same files: the time to
// open a hive and list its root, the time of a full walk through the dispatch interface, peak
// memory, and the time to list keys of 50,000 to 200,000 subkeys.
//
//   hive_bench [WINE_PREFIX]         builds the hives in a scratch folder and measures
//   hive_bench --build PREFIX DIR    (run by the above) writes the hives
//   hive_bench --measure HIVE        (run by the above) measures our reader
//   hive_bench --first-view HIVE     (run by the above) opens the hive, lists its root, exits
//
// Every program is measured in a process of its own, started by a parent that stays small:
// the peak memory the kernel reports for a child includes what its parent held when it started.
#include "control_walk.h"
#include "hive_writer.h"
#include "registry/control/registry_control.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/wine/wine_prefix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace quernix;
using namespace quernix::hive;
using testing::TreeKey;

namespace {

constexpr int Copies = 10;
constexpr int WideSizes[] = {50000, 100000, 200000};
constexpr qsizetype BigValueBytes = 20 * 1024 * 1024;

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// This process's own peak resident memory. getrusage() would count what the parent held when
// it started us, so read the kernel's high-water mark of our own address space instead.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// A copy of a key of any source as a tree for the writer; links that lead in circles are cut
// at a depth no real tree reaches.
TreeKey copyTree(const std::shared_ptr<Key>& from, const QString& name) {
    TreeKey root{name, {}, {}};
    struct Pending {
        std::shared_ptr<Key> key;
        TreeKey* into;
        int depth;
    };
    std::vector<Pending> stack{{from, &root, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < p.key->valueCount(); ++i)
            p.into->values.push_back(p.key->value(i));
        if (p.depth >= 40)
            continue;
        p.into->subkeys.reserve(p.key->subkeyCount());
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            p.into->subkeys.push_back({p.key->subkeyName(i), {}, {}});
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            stack.push_back({p.key->subkey(i), &p.into->subkeys[i], p.depth + 1});
    }
    return root;
}

// Reads every key and value through the Key interface alone, holding only the current path.
std::size_t walkKeys(const std::shared_ptr<Key>& root) {
    struct Level {
        std::shared_ptr<Key> key;
        std::size_t next = 0;
    };
    std::vector<Level> path{{root}};
    std::size_t bytes = 0;
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next == 0)
            for (std::size_t i = 0; i < level.key->valueCount(); ++i)
                bytes += std::size_t(level.key->value(i).data.size());
        if (level.next == level.key->subkeyCount()) {
            path.pop_back();
            continue;
        }
        const std::size_t index = level.next++;
        level.key->subkeyName(index);
        std::shared_ptr<Key> child = level.key->subkey(index);
        path.push_back({std::move(child)});
    }
    return bytes;
}

struct ChildRun {
    double ms = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs a program with its input read from `input` and its output sent to `output`, timing it
// and reading its peak memory.
ChildRun run(const std::vector<QByteArray>& args, const char* output, const char* input = nullptr) {
    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input)
        posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
    ChildRun result;
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        rusage usage{};
        wait4(pid, &result.status, 0, &usage);
        result.ms = msSince(timer);
        result.peakKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// Opens the hive and lists its root's subkeys and values, as a window's first view does.
void firstView(const OpenedHive& hive) {
    for (std::size_t i = 0; i < hive.root->subkeyCount(); ++i)
        hive.root->subkeyName(i);
    for (std::size_t i = 0; i < hive.root->valueCount(); ++i)
        hive.root->value(i);
}

int measure(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const OpenedHive hive = hive::openFile(path, {});
    firstView(hive);
    const double firstViewMs = msSince(timer);

    for (int size : WideSizes) {
        const auto bench = hive.root->findSubkey(QStringLiteral("Bench"));
        if (!bench)
            break;
        const auto wideIndex =
            hive.root->subkey(*bench)->findSubkey(QStringLiteral("Wide%1").arg(size));
        timer.restart();
        const auto wide = hive.root->subkey(*bench)->subkey(*wideIndex);
        std::size_t chars = 0;
        for (std::size_t i = 0; i < wide->subkeyCount(); ++i)
            chars += std::size_t(wide->subkeyName(i).size());
        const double ms = msSince(timer);
        std::printf("  list a key of %7d subkeys: %8.1f ms (%.0f ns a subkey)\n", size, ms,
                    ms * 1e6 / size);
    }

    timer.restart();
    const std::size_t bytes = walkKeys(hive.root);
    std::printf(
        "  ours through the Key interface: full walk %.0f ms (%.1f MB of data); peak memory "
        "%.1f MB\n",
        msSince(timer), double(bytes) / 1e6, double(peakKiB()) / 1024);

    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive.root;
    RegistryControl control(std::move(roots));
    timer.restart();
    const testing::WalkTotals totals = testing::walkAll(control);
    const double walk = msSince(timer);
    std::printf(
        "  ours through the control: open and list the root %.2f ms; full walk %.0f ms (%zu "
        "keys, %zu values, %.1f MB of text); peak memory %.1f MB\n",
        firstViewMs, walk, totals.keys, totals.values, double(totals.dataBytes) / 1e6,
        double(peakKiB()) / 1024);
    return 0;
}

void compare(const QByteArray& self, const QString& hive) {
    const double mb = double(QFileInfo(hive).size()) / 1e6;
    std::printf("%s: %.1f MB\n", qPrintable(QFileInfo(hive).fileName()), mb);
    std::fflush(stdout);
    const ChildRun ours = run({self, "--measure", hive.toLocal8Bit()}, nullptr);
    std::printf("  ours as a process: %.0f ms, peak %.1f MB (target: file + 32 MB = %.1f MB)\n",
                ours.ms, double(ours.peakKiB) / 1024, mb + 32);
    const QByteArray script = (hive + QStringLiteral(".ls")).toLocal8Bit();
    QFile commands(QString::fromLocal8Bit(script));
    if (commands.open(QIODevice::WriteOnly))
        commands.write("ls\n");
    commands.close();
    const ChildRun hivexsh = run({"hivexsh", hive.toLocal8Bit()}, "/dev/null", script.constData());
    const ChildRun oursFirst = run({self, "--first-view", hive.toLocal8Bit()}, nullptr);
    std::printf("  open and list the root as a process: ours %.0f ms, hivexsh %.0f ms\n",
                oursFirst.ms, hivexsh.ms);
    const ChildRun hivexml = run({"hivexml", hive.toLocal8Bit()}, "/dev/null");
    std::printf("  hivexml:   %.0f ms, peak %.1f MB, exit status %d\n", hivexml.ms,
                double(hivexml.peakKiB) / 1024, WEXITSTATUS(hivexml.status));
    const ChildRun regfexport = run({"regfexport", hive.toLocal8Bit()}, "/dev/null");
    std::printf("  regfexport: %.0f ms, peak %.1f MB, exit status %d\n", regfexport.ms,
                double(regfexport.peakKiB) / 1024, WEXITSTATUS(regfexport.status));
    std::fflush(stdout);
}

int build(const QString& prefix, const QString& dir) {
    Roots wine = wine::openPrefix(prefix, {});
    const auto& machine = rootOf(wine, Root::LocalMachine);
    const TreeKey software =
        copyTree(machine->subkey(*machine->findSubkey(QStringLiteral("Software"))),
                 QStringLiteral("Software"));
    TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < Copies; ++i) {
        root.subkeys.push_back(software);
        root.subkeys.back().name = QStringLiteral("Software%1").arg(i);
    }
    const auto save = [&](const QString& name, const TreeKey& tree) {
        QFile file(dir + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(testing::writeHive(tree).bytes) > 0;
    };
    // hivex reads this one whole: ten copies of the prefix's Software tree.
    if (!save(QStringLiteral("software-x10.hive"), root))
        return 1;
    TreeKey bench{QStringLiteral("Bench"), {}, {}};
    for (int size : WideSizes) {
        TreeKey wide{QStringLiteral("Wide%1").arg(size), {}, {}};
        wide.subkeys.reserve(std::size_t(size));
        for (int i = 0; i < size; ++i)
            wide.subkeys.push_back(
                {QStringLiteral("Subkey %1").arg(i, 6, 10, QChar(u'0')), {}, {}});
        bench.subkeys.push_back(std::move(wide));
    }
    bench.values.push_back(
        {QStringLiteral("Big"), regtype::Binary, QByteArray(BigValueBytes, 'b')});
    root.subkeys.push_back(std::move(bench));
    // And one with what hivex refuses: keys of up to 200,000 subkeys, a value of 20 MB.
    return save(QStringLiteral("software-x10-wide.hive"), root) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--measure")
        return measure(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--first-view") {
        firstView(hive::openFile(QString::fromLocal8Bit(argv[2]), {}));
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--build")
        return build(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(QUERNIX_SHARED_FIXTURES "/wine-prefix");
    if (!QFileInfo::exists(prefix + QStringLiteral("/system.reg"))) {
        std::printf("no Wine prefix at %s; nothing measured\n", qPrintable(prefix));
        return 0;
    }
    const QByteArray self =
        QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit();
    QTemporaryDir scratch;
    if (run({self, "--build", prefix.toLocal8Bit(), scratch.path().toLocal8Bit()}, nullptr)
            .status != 0) {
        std::printf("could not build the hives\n");
        return 1;
    }
    compare(self, scratch.filePath(QStringLiteral("software-x10.hive")));
    compare(self, scratch.filePath(QStringLiteral("software-x10-wide.hive")));
    return 0;
}
